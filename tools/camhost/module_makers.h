// Camera-module makers by the type code that GetSensorType resolves from the sensor name.
#pragma once

namespace camhost {

struct ModuleMaker {
    int code;
    const char *name;
};

// The codes the plug-in's maker table hands out; 0, 1, 4, 7 and above 12 name no maker.
inline constexpr ModuleMaker kModuleMakers[] = {
    {2, "OFILM"},   {3, "SUNNY"}, {5, "LG"},     {6, "FOXCONN"},     {8, "QTECH"},
    {9, "SAMSUNG"}, {10, "BYD"},  {11, "SHARP"}, {12, "LUXVISIONS"},
};

// nullptr for a code that names no maker (-1 included: no maker suffix in the name).
inline const char *MakerName(int code)
{
    for (const ModuleMaker &maker : kModuleMakers) {
        if (maker.code == code) {
            return maker.name;
        }
    }
    return nullptr;
}

}  // namespace camhost
