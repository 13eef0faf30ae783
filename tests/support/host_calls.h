// How the host calls each slot of the two interfaces: one row a slot, in slot order, with the
// arguments a host passes. The boundary tests add their own columns (where this build puts the
// slot, the base's default answer, the answer when allocations fail) in tables of their own,
// keyed by the row's name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "interfaces/IImagingParam.h"
#include "interfaces/ISensorSpec.h"

namespace cam_test {

// Everything a slot reads or writes, patterned so that any write shows. In null-pointer mode
// every pointer argument is null instead (references stay real).
struct HostProbe {
    explicit HostProbe(bool nullPointers = false);

    // The outputs by name, as bytes (the time text excepted: the clock moves between two runs).
    using Snapshot = std::map<std::string, std::string>;
    Snapshot Outputs() const;

    // Pointer arguments.
    template <typename T>
    T *Out(T &field)
    {
        return nullPointers ? nullptr : &field;
    }
    unsigned char *Bytes() { return nullPointers ? nullptr : bytes.data(); }
    unsigned char *Image() { return nullPointers ? nullptr : image.data(); }
    const char *Name() { return nullPointers ? nullptr : shortName.c_str(); }
    // Host types the library only passes through, backed by `bytes`.
    template <typename T>
    T *Opaque()
    {
        return reinterpret_cast<T *>(Bytes());
    }
    template <typename T>
    T &OpaqueRef()
    {
        return *reinterpret_cast<T *>(bytes.data());
    }

    bool nullPointers;
    std::vector<uint8_t> image;  // a source image
    std::vector<uint8_t> bytes;  // room for a whole image
    HalCamera::_CameraSn sn;
    camerafuseid_t fuseid;
    HalCamera::_OtpDebugInfo debugInfo;
    // Longer than any short-string buffer: copying it allocates.
    std::string longName = std::string(64, 'n') + "_SUNNY";
    std::string shortName = "ABC_SUNNY";
    std::string text = "short";
    std::vector<char> chars;
    std::vector<unsigned char> uchars;
    const std::string awbKey = "awb";
    const std::string fuseidKey = "fuseid";
    int marker = 0;
    void *setting = &marker;
    const float *gain;
    unsigned int gainCount = 0x5A5A5A5A;
    unsigned int offset = 0x5A5A5A5A;
    unsigned int length = 0x5A5A5A5A;
    unsigned char snOffset = 0x5A;
    int pdafLength = 0x5A5A5A5A;
    unsigned short width = 0x5A5A;
    unsigned short height = 0x5A5A;
    char time[32] = {};
};

// The names of the outputs that differ between two snapshots; empty when none does.
std::string ChangedOutputs(const HostProbe::Snapshot &before, const HostProbe::Snapshot &after);

// What a row of a void slot answers; a setter's row answers what its getter reads back instead.
inline constexpr int64_t kNoResult = INT64_MIN;

template <typename Interface>
struct SlotCall {
    int slot;
    const char *name;  // the operation, with its parameters where it is overloaded
    // Null for the destructors, which the host never calls: they run at its last release.
    int64_t (*call)(Interface &, HostProbe &);
};

using SpecSlotCall = SlotCall<HalCamera::ISensorSpec>;
using ParamSlotCall = SlotCall<HalCamera::IImagingParam>;

extern const SpecSlotCall kSpecSlotCalls[HalCamera::kSensorSpecSlotCount];
extern const ParamSlotCall kParamSlotCalls[HalCamera::kImagingParamSlotCount];

// The row named `name`; null when there is none.
const SpecSlotCall *FindSpecSlotCall(const std::string &name);
const ParamSlotCall *FindParamSlotCall(const std::string &name);

}  // namespace cam_test
