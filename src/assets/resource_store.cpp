// Resource store: name lookup over the embedded resource table.
#include "assets/resource_store.h"

#include <cstring>

namespace {

const ResourceModule kProgramModule{kEmbeddedResources};

}  // namespace

ResourceType resourceTypeOf(const char* name) {
    return std::strstr(name, "IDB_") != nullptr ? ResourceType::Bitmap : ResourceType::RawData;
}

platform::InstanceHandle programInstance() {
    return reinterpret_cast<platform::InstanceHandle>(&kProgramModule);
}

bool findResource(platform::InstanceHandle instance, const char* name, ResourceType type,
                  const std::uint8_t** data, std::size_t* size) {
    if (name == nullptr) return false;
    const ResourceModule* module = instance != nullptr
                                       ? reinterpret_cast<const ResourceModule*>(instance)
                                       : &kProgramModule;
    // The type is part of the key, as with executable resources: a name stored as
    // raw data is not found when asked for as a bitmap.
    if (resourceTypeOf(name) != type) return false;
    for (const EmbeddedResource* r = module->resources; r != nullptr && r->name != nullptr; ++r) {
        if (std::strcmp(r->name, name) == 0) {
            *data = r->begin;
            *size = static_cast<std::size_t>(r->end - r->begin);
            return true;
        }
    }
    return false;
}
