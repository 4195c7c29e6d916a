// Resource unpacker and cleaner.
//
// No loader reads the embedded resources directly: each one has the unpacker copy the
// named resource, byte for byte, into a file of the same name in the working directory,
// reads that file with ordinary file operations, and has the cleaner delete it. While
// the show starts, the working directory is a folder of its own (unpack_folder.h). Demo
// thread, start-up only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

// Writes resource `name` of `module` to a new file `name` in the working directory.
// True when the file holds all of the resource's bytes. Anything already there under
// that name (a file, a link, a folder) is left as it is and the call fails ("File
// exists"); a write that fails removes what it wrote.
bool unpackResource(platform::InstanceHandle module, const char* name);

// Reads the unpacked file `name` into `bytes`, at most `limit` bytes of it, so that the
// loaders parse it in memory. False when the file cannot be opened; a read error ends
// the bytes early, as a short file would.
bool readUnpacked(const char* name, std::size_t limit, std::vector<std::uint8_t>* bytes);

// Deletes the file `name`; a failure is only logged.
void deleteUnpacked(const char* name);

// Why the last unpackResource call failed, in words: the system's reason when the file
// could not be created or written ("Permission denied"), or what was wrong with the
// resource itself. Empty after a success. Valid until the next unpackResource call.
const char* unpackFailureReason();

// Tells the user why the last unpackResource call for `name` failed: one line on
// standard error, "miral: cannot write NAME to FOLDER: REASON", with " (CONSEQUENCE)"
// appended when given, and the same on the log channel under `tag` ("loader/bmp").
void reportUnpackFailure(const char* tag, const char* name, const char* consequence = nullptr);
