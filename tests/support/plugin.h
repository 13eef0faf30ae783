// Loads the built plug-in the way the camera host does: dlopen by file name, GetSpec/GetParam.
#pragma once

#include <memory>
#include <string>

#include "interfaces/module_entry.h"

namespace cam_test {

// CAM_PLUGIN_PATH from the environment (set by CTest), else the path the build wrote.
std::string PluginPath();

// True while the plug-in is mapped in this process (a load now would run no initialisers); asks
// without loading it.
bool PluginResident(const std::string &path = PluginPath());

class Plugin {
public:
    // flags default to RTLD_NOW | RTLD_LOCAL, as the host loads modules.
    explicit Plugin(const std::string &path = PluginPath(), int flags = 0);
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string &Error() const { return error_; }
    void *Symbol(const char *name) const;

    std::shared_ptr<HalCamera::ISensorSpec> Spec() const;
    std::shared_ptr<HalCamera::IImagingParam> Param() const;
    HalCamera::GetSpecFunc getSpec = nullptr;
    HalCamera::GetParamFunc getParam = nullptr;

    // dlclose now (the destructor does it otherwise); the host must have released its copies.
    void Unload();

private:
    void *handle_ = nullptr;
    std::string error_;
};

}  // namespace cam_test
