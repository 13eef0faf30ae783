/*
 * Opens a plug-in with dlopen, looks up its two entry points and hands out what they fill in as
 * shared pointers. After a failed load or an Unload the entry points are null, and the accessors
 * answer null instead of calling through them.
 */
#include "plugin.h"

#include <dlfcn.h>

#include <cstdlib>

namespace cam_test {

std::string PluginPath()
{
    const char *fromEnv = std::getenv("CAM_PLUGIN_PATH");
    // A variable that is set but empty counts as unset.
    return fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : CAM_PLUGIN_BUILD_PATH;
}

bool PluginResident(const std::string &path)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);  // drop the reference RTLD_NOLOAD took
    return true;
}

Plugin::Plugin(const std::string &path, int flags)
{
    handle_ = dlopen(path.c_str(), flags != 0 ? flags : RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror may return null, from which no std::string can be built.
        const char *why = dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
        return;
    }
    // A missing symbol leaves its pointer null, while Loaded() stays true and Error() empty.
    getSpec = reinterpret_cast<HalCamera::GetSpecFunc>(dlsym(handle_, "GetSpec"));
    getParam = reinterpret_cast<HalCamera::GetParamFunc>(dlsym(handle_, "GetParam"));
}

Plugin::~Plugin() { Unload(); }

void Plugin::Unload()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
        // Cleared so that the destructor does not close the handle again after an explicit Unload.
        handle_ = nullptr;
        getSpec = nullptr;
        getParam = nullptr;
    }
}

void *Plugin::Symbol(const char *name) const
{
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

std::shared_ptr<HalCamera::ISensorSpec> Plugin::Spec() const
{
    std::shared_ptr<HalCamera::ISensorSpec> spec;
    if (getSpec != nullptr) {
        getSpec(spec);
    }
    return spec;
}

std::shared_ptr<HalCamera::IImagingParam> Plugin::Param() const
{
    std::shared_ptr<HalCamera::IImagingParam> param;
    if (getParam != nullptr) {
        getParam(param);
    }
    return param;
}

}  // namespace cam_test
