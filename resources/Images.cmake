# The compiled-in pictures under ":/images": neutral placeholders drawn at
# build time, so no picture is kept as a binary in the tree. Windows refer to
# them by these names; a size here is the size the window shows them at.
#
# kv_add_images(target) draws every picture and compiles them into target.

# name, width x height; names without a size get the default of their folder.
set(KV_IMAGE_SIZES
  img_ProgressLogo.png=101x111
  img_AboutPixmap.png=181x293
  img_Pixel.png=360x35
  img_SideImage.png=455x233
  img_Product.png=60x60
  img_BigFolder.png=64x64
  img_BigVLine.png=2x120
  img_SmallVLine.png=2x24
  img_MainPageLine.png=560x2
  img_ScanLine.png=400x2
  img_SelectRegionPixmap.png=400x40
  img_ClickToPreview.png=200x150
  NoPreview.png=200x150
  Resources/img_TopLogo.png=571x200
  Resources/img_BigDrive.png=64x64
  Resources/img_BigHelp.png=48x48
  Resources/img_BigHelpPressed.png=48x48
  Resources/img_BigBlankButton.png=160x40
  Resources/img_BlankTitle.png=300x24
  Resources/img_MediumButton.png=113x32
  Resources/img_OkButton.png=72x31
  Resources/img_Seperator.png=2x24
  Resources/img_Slider.png=12x16
  Resources/img_SelectRegionPixmapOnly.png=400x40
  Resources/img_RecoverData.png=160x160
  Resources/img_RecoverDataHover.png=160x160
  Resources/img_RecoverDataPressed.png=160x160
  Resources/img_CreateImage.png=160x160
  Resources/img_CreateImageHover.png=160x160
  Resources/img_CreateImagePressed.png=160x160
  Resources/img_ResumeRecovery.png=160x160
  Resources/img_ResumeRecoveryHover.png=160x160
  Resources/img_ResumeRecoveryPressed.png=160x160
  Resources/img_SelectCheckBox.png=16x16
  Resources/img_UnSelectCheckBox.png=16x16
  Resources/img_PartiallyCheckBox.png=16x16
  res/warning.png=53x53 res/stop_n.png=25x25
)

set(KV_IMAGES
  3g2.png 3gp.png AIFF.png AU.png Bmp.png Canon_logo.png DNG.png DV.png ERF.png Gif.png INDD.png Jpg.png
  Kodak-Logo.png M4A.png MIDI.png MQV_File.png Minolta_Logo.png NoPreview.png OGG.png Olympus_logo.png PGM.png
  PSD.png Png_Logo.png RAW.png RM.png RPS.png Sigma.png Tif.png WAV.png WMA.png WMV.png audiotrack.png avi.png
  divx.png fuji_logo.png hdmov.png mamiya.png mkv.png moi.png mov.png mp3.png mp4.png mpeg.png mts.png
  nikon_logo.png nra.png ogm-1365.png pct-73.png pentax_logo.png psp.png ra-89.png snd.png sony_logo.png tga.png
  vid.png vob.png
  img_AboutPixmap.png img_AddHeaderPref.png img_AddHeaderPrefPressed.png img_AddHeaderPrefSelected.png
  img_Audio.png img_AudioFolder.png img_AudioGroup.png img_BigFolder.png img_BigVLine.png img_ClickToPreview.png
  img_Drive.png img_EFSDrive.png img_Eps.png img_File.png img_FileInfo.png img_FileInfoDeleted.png img_FileList.png
  img_FileListAdd.png img_FileListExpand.png img_FileListPixmap.png img_FileListPress.png img_FilteredList.png
  img_FilteredListPress.png img_FineInfo.png img_Folder.png img_FolderDeleted.png img_Header.png img_Hide.png
  img_ImageIcn.png img_MXF.png img_MainPageLine.png img_Normal.png img_NormalPress.png img_PartiallyChecked.png
  img_PhotoFolder.png img_PhotoGroup.png img_Pixel.png img_PreviewPref.png img_PreviewPrefPressed.png
  img_PreviewPrefSelected.png img_Product.png img_ProgressLogo.png img_Removable.png img_Scan.png
  img_ScanCompleted.png img_ScanFileInfo.png img_ScanLine.png img_SelectRegion.png img_SelectRegionPixmap.png
  img_SelectRegionSelect.png img_Show.png img_SideImage.png img_SmallVLine.png img_SoftwareUpdate.png
  img_Stop.png img_StopPressed.png img_SupportedFileList.png img_SupportedFileListSelected.png img_Tick.png
  img_UpdatePref.png img_UpdatePrefPressed.png img_UpdatePrefSelected.png img_VideoFolder.png img_VideoGroup.png
  img_ViewAllList.png img_ViewAllListHover.png img_acd.png img_ajp.png img_amr.png img_at3.png img_caff.png
  img_djvu.png img_dss.png img_f4v.png img_iff.png img_m4r.png img_svi.png img_tod.png
  Resources/img_About.png Resources/img_AboutDisable.png Resources/img_AboutPressed.png
  Resources/img_AddFileType.png Resources/img_Back.png Resources/img_BackDisable.png
  Resources/img_BigBlankButton.png Resources/img_BigDrive.png Resources/img_BigHelp.png
  Resources/img_BigHelpPressed.png Resources/img_BlankTitle.png Resources/img_Continue.png
  Resources/img_ContinueDisable.png Resources/img_CreateImage.png Resources/img_CreateImageHover.png
  Resources/img_CreateImagePressed.png Resources/img_DetailsView.png Resources/img_DetailsViewDisabled.png
  Resources/img_DetailsViewPressed.png Resources/img_DetailsViewSelected.png Resources/img_DriveForResult.png
  Resources/img_Help.png Resources/img_HelpDisable.png Resources/img_MainSettingsBtn.png
  Resources/img_MediumButton.png Resources/img_OkButton.png Resources/img_PartiallyCheckBox.png
  Resources/img_Recover.png Resources/img_RecoverData.png Resources/img_RecoverDataHover.png
  Resources/img_RecoverDataPressed.png Resources/img_RecoverDisable.png Resources/img_ResumeRecovery.png
  Resources/img_ResumeRecoveryHover.png Resources/img_ResumeRecoveryPressed.png Resources/img_ScanNow.png
  Resources/img_SelectCheckBox.png Resources/img_SelectRegion.png Resources/img_SelectRegionPixmapOnly.png
  Resources/img_Seperator.png Resources/img_Slider.png Resources/img_SmallInfo.png Resources/img_Stop.png
  Resources/img_TopLogo.png Resources/img_UnSelectCheckBox.png Resources/img_Volume.png
  Resources/img_ZoomMinus.png Resources/img_ZoomPlus.png
  Resources/img_ThumbView.png Resources/img_ThumbViewDisabled.png Resources/img_ThumbViewPressed.png Resources/img_ThumbViewSelected.png
  Resources/img_ColumnView.png Resources/img_ColumnViewDisabled.png Resources/img_ColumnViewPressed.png Resources/img_ColumnViewSelected.png
  Resources/img_CoverView.png Resources/img_CoverViewDisabled.png Resources/img_CoverViewPressed.png Resources/img_CoverViewSelected.png
  Resources/img_Run.png Resources/img_RunDisable.png Resources/img_HelpPressed.png
  Resources/img_MainSettings.png Resources/img_MainSettingsPressed.png Resources/img_MainSettingsDisable.png
)

# Pictures the forms name under ":/res" rather than ":/images".
set(KV_RES_IMAGES res/warning.png res/stop_n.png)

# Animations: a bar with a block that walks along it, and a dot that circles.
set(KV_ANIMATIONS img_InitProgress.gif=230x25:bar img_Scan.gif=40x40:spinner)

find_program(KV_CONVERT NAMES convert REQUIRED)

# Fill and border by the picture's state, read from its name.
function(kv_image_colours name fill_var stroke_var)
  set(fill "#e2e2e2")
  set(stroke "#8c8c8c")
  if(name MATCHES "Pressed|Press\\.")
    set(fill "#c8c8c8")
  elseif(name MATCHES "Disable")
    set(fill "#f2f2f2")
    set(stroke "#c4c4c4")
  elseif(name MATCHES "Hover|Selected|Select\\.")
    set(fill "#d6e0ea")
  elseif(name MATCHES "Deleted")
    set(fill "#ead6d6")
  endif()
  set(${fill_var} "${fill}" PARENT_SCOPE)
  set(${stroke_var} "${stroke}" PARENT_SCOPE)
endfunction()

function(kv_add_images target)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/images)
  set(outputs)
  set(res_outputs)
  foreach(name IN LISTS KV_IMAGES KV_RES_IMAGES)
    set(size 32x32)
    if(name MATCHES "^Resources/")
      set(size 96x28)
    endif()
    foreach(entry IN LISTS KV_IMAGE_SIZES)
      if(entry MATCHES "^(.*)=(.*)$" AND CMAKE_MATCH_1 STREQUAL name)
        set(size ${CMAKE_MATCH_2})
      endif()
    endforeach()
    string(REGEX MATCH "^([0-9]+)x([0-9]+)$" _ ${size})
    math(EXPR right "${CMAKE_MATCH_1} - 1")
    math(EXPR bottom "${CMAKE_MATCH_2} - 1")
    kv_image_colours(${name} fill stroke)
    set(out ${out_dir}/${name})
    get_filename_component(dir ${out} DIRECTORY)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${KV_CONVERT} -size ${size} xc:none -fill ${fill} -stroke ${stroke} -strokewidth 1
              -draw "roundrectangle 0,0,${right},${bottom},3,3" PNG32:${out}
      DEPENDS ${PROJECT_SOURCE_DIR}/resources/Images.cmake
      VERBATIM)
    if(name IN_LIST KV_RES_IMAGES)
      list(APPEND res_outputs ${out})
    else()
      list(APPEND outputs ${out})
    endif()
  endforeach()

  foreach(entry IN LISTS KV_ANIMATIONS)
    string(REGEX MATCH "^(.*)=([0-9]+)x([0-9]+):(.*)$" _ ${entry})
    set(name ${CMAKE_MATCH_1})
    set(w ${CMAKE_MATCH_2})
    set(h ${CMAKE_MATCH_3})
    set(kind ${CMAKE_MATCH_4})
    set(frames)
    if(kind STREQUAL "bar")
      math(EXPR right "${w} - 1")
      math(EXPR bottom "${h} - 1")
      math(EXPR block "${w} / 5")
      foreach(i RANGE 0 7)
        math(EXPR x0 "(${w} - ${block}) * ${i} / 7")
        math(EXPR x1 "${x0} + ${block} - 1")
        list(APPEND frames "(" -size ${w}x${h} "xc:#fdfdfd" -fill "#eeeeee" -stroke "#a0a0a0"
             -draw "rectangle 0,0,${right},${bottom}" -fill "#9a9a9a" -stroke none
             -draw "rectangle ${x0},2,${x1},${h}" ")")
      endforeach()
    else()
      # Eight points on a circle, as thousandths of the radius.
      set(cos 0 707 1000 707 0 -707 -1000 -707)
      set(sin -1000 -707 0 707 1000 707 0 -707)
      math(EXPR cx "${w} / 2")
      math(EXPR cy "${h} / 2")
      math(EXPR radius "${w} / 2 - 6")
      foreach(i RANGE 0 7)
        list(GET cos ${i} c)
        list(GET sin ${i} s)
        math(EXPR x "${cx} + ${radius} * ${c} / 1000")
        math(EXPR y "${cy} + ${radius} * ${s} / 1000")
        math(EXPR edge "${x} + 4")
        math(EXPR top "${cy} - ${radius}")
        list(APPEND frames "(" -size ${w}x${h} "xc:#fdfdfd" -fill none -stroke "#d0d0d0" -strokewidth 2
             -draw "circle ${cx},${cy} ${cx},${top}" -stroke none -fill "#7a7a7a"
             -draw "circle ${x},${y} ${edge},${y}" ")")
      endforeach()
    endif()
    set(out ${out_dir}/${name})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${KV_CONVERT} -delay 10 ${frames} -loop 0 GIF:${out}
      DEPENDS ${PROJECT_SOURCE_DIR}/resources/Images.cmake
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()

  qt_add_resources(${target} kv_images PREFIX "/images" BASE ${out_dir} FILES ${outputs})
  qt_add_resources(${target} kv_res_images PREFIX "/res" BASE ${out_dir}/res FILES ${res_outputs})
endfunction()
