// Resource store: the files of resources/ embedded in the executable, found by name.
//
// A module is a table of named byte blocks. The program's own module holds what the
// build embedded (see cmake/EmbedResources.cmake); tests may build modules of their own
// to exercise the unpacker with names and sizes the program does not carry.
// Lookups are read-only and allocate nothing; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// One embedded resource; a table of them ends with a null name.
struct EmbeddedResource {
    const char* name;
    const unsigned char* begin;
    const unsigned char* end;
};

// The table generated at build time from resources/.
extern const EmbeddedResource kEmbeddedResources[];

// A module whose resources can be searched (the executable, or a test's own table).
struct ResourceModule {
    const EmbeddedResource* resources;  // ends with a null name
};

// The two resource types the program uses; the values are the Win32 type numbers.
enum class ResourceType : int { Bitmap = 2, RawData = 10 };

// "IDB_" anywhere in the name makes a bitmap; everything else is raw data.
ResourceType resourceTypeOf(const char* name);

// The module of this executable, as an instance handle (what `appInstance` holds).
platform::InstanceHandle programInstance();

// Finds resource `name` of `type` in the module behind `instance` (null = the program's
// own). Fills `data` and `size` and returns true when found; false otherwise.
// A bitmap is found only under a name that types as bitmap, and raw data likewise.
bool findResource(platform::InstanceHandle instance, const char* name, ResourceType type,
                  const std::uint8_t** data, std::size_t* size);
