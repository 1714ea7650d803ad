# The compiled-in pictures under ":/images" and the desktop icons: every one is
# drawn from an SVG source under resources/art/ at build time by Qt's own SVG
# renderer, so no picture is kept as a binary in the tree. resources/art/
# pictures.txt names each picture, its size (the size the window shows it at)
# and its source.
#
# kv_add_images(target) renders every picture and compiles them into target;
# the product mark in the desktop's icon sizes (also the window icon) lands
# in KV_ICON_DIR for installing.

find_package(Qt6 REQUIRED COMPONENTS Gui Svg)

set(KV_ART_DIR ${PROJECT_SOURCE_DIR}/resources/art)
set(KV_ART_TABLE ${KV_ART_DIR}/pictures.txt)
set(KV_ICON_DIR ${CMAKE_BINARY_DIR}/art/hicolor)

add_executable(kv_render_art ${PROJECT_SOURCE_DIR}/resources/RenderArt.cpp)
target_compile_options(kv_render_art PRIVATE ${KV_WARNINGS})
target_link_libraries(kv_render_art PRIVATE Qt6::Gui Qt6::Svg)

function(kv_add_images target)
  set(out_dir ${CMAKE_BINARY_DIR}/art)
  # A table line is "name | size | source | ..."; a frame list holds ';',
  # which splits the line here, so only the pieces that open with a picture
  # name count.
  file(STRINGS ${KV_ART_TABLE} lines REGEX "^ *[^ #|]+\\.(png|gif) *\\|")
  set(outputs)
  set(res_outputs)
  set(all_outputs)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^ *([^ #|]+\\.(png|gif)) *\\|")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    list(APPEND all_outputs ${out_dir}/${name})
    # The forms name a few pictures under ":/res".
    if(name MATCHES "^res/")
      list(APPEND res_outputs ${out_dir}/${name})
    else()
      list(APPEND outputs ${out_dir}/${name})
    endif()
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${KV_ART_DIR}/*)
  # Qt needs no display to draw; a build under the sanitizers must not fail
  # on what the font libraries keep until exit, nor on races ThreadSanitizer
  # sees inside the uninstrumented Qt's own thread pool (the tool itself runs
  # one thread).
  add_custom_command(OUTPUT ${all_outputs}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=report_bugs=0
            $<TARGET_FILE:kv_render_art> ${KV_ART_TABLE} ${KV_ART_DIR} ${out_dir}
    DEPENDS kv_render_art ${sources}
    COMMENT "Drawing the pictures from resources/art"
    VERBATIM)
  add_custom_target(kv_art ALL DEPENDS ${all_outputs})
  qt_add_resources(${target} kv_images PREFIX "/images" BASE ${out_dir} FILES ${outputs})
  qt_add_resources(${target} kv_res_images PREFIX "/res" BASE ${out_dir}/res FILES ${res_outputs})
endfunction()
