// What a display entry reaches outside the data window: the record's outside program or web
// address, a picture over the window and a video clip played full screen.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "records/session.h"

enum : int { RECORD_ADDRESS_SIZE = 1001 }; // the address opened for program code "A"

// Runs the entry's outside program "ProcessRecord<code>.exe" from the start-up folder and waits for
// it, or opens the project's address template for code "A"; 0, or -1 after a message.
int ProcessRecord(HWND hwnd, DDS* dds, const char* code);

// The address template with each bracketed name replaced by its value, percent-encoded, in at
// most size - 1 characters.
std::string RecordAddressBuild(HWND hwnd, DDS* dds, const char* addressTemplate, int size);
// A value made safe for an address: UTF-8 bytes, every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string PercentEncode(const std::string& utf8);
// True for an http:// or https:// address (scheme in any case), the only kind that is opened.
bool IsWebAddress(const char* address);
// One command-line argument in double quotes, as CommandLineToArgvW and the C runtime read it back.
std::string QuoteArgument(const std::string& argument);
// The outside program's command line: its file name, the serial, the entry's name and the telephone
// number (blanks and tabs outside quotes removed; "0" without a number), each quoted.
std::string ProcessRecordCommandLine(const char* fileName, int64_t serial, const char* entryName,
                                     const char* telephone);

// The extension of a display entry's file: ".avi" and ".wmv" are clips, ".bmp" a picture.
bool IsClipPath(const char* path);
bool IsPicturePath(const char* path);

// Releases the loaded picture bitmap, and destroys the picture window.
void PictureRelease(HWND hwnd, DDS* dds);
void PictureWindowDestroy(HWND hwnd, DDS* dds);
// Plays the display entry's clip full screen in an MCI window (Enter breaks it off) and closes it.
void PlayEntryClip(HWND hwnd, DDS* dds);
// Loads the display entry's picture and shows it over the data window in the picture window
// (IDDE_PICTURE); "Picture not found" when it cannot be loaded.
void ShowEntryPicture(HWND hwnd, DDS* dds);
// Stretches the picture window over the data window after a size change.
void PictureWindowStretch(HWND hwnd, DDS* dds);
// The media step of the go-on command: releases the bitmap, plays a clip, removes a picture window
// or shows the entry's picture. 1 when a picture was just shown (the command ends there), else 0.
int DisplayEntryMedia(HWND hwnd, DDS* dds);
