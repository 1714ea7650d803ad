#pragma once
// Byte-order helpers for on-disk numbers. HFS, HFS+, the Apple partition map
// and the header file are big-endian; FAT, exFAT, NTFS and MBR little-endian.

#include <cstddef>
#include <cstdint>

extern uint8_t g_hostIsBigEndian;

uint16_t ReadBE16(const void* p);  // 0 for null
uint32_t ReadBE32(const void* p);  // 0 for null
uint64_t ReadBE64(const void* p);
// byteOrder 1: the stored bytes are big-endian; anything else little-endian.
uint64_t ReadU64InOrder(const void* p, int byteOrder);
int32_t ReadI16InOrder(const void* p, int byteOrder);
// First LBA of a 16-byte MBR partition entry (little-endian u32 at byte 8).
uint32_t ReadMbrEntryStart(const void* entry);
// Exchanges the two bytes of every 16-bit unit in the first n bytes.
void SwapUtf16Bytes(void* buf, size_t n);
// Converts an HFS master directory block (162 bytes) or an HFS Plus volume
// header (512 bytes) from disk order to host order in place; signatures,
// names and Finder information stay as stored.
void SwapHfsMasterDirectoryBlock(void* mdb);
void SwapHfsPlusVolumeHeader(void* vh);
void DetectHostByteOrder();
