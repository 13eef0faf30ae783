// Each operation against the work it cannot avoid, measured in the same run; the summary at the
// end prints every ratio beside its goal. The plug-in is loaded as the host loads it, except
// for the first verdict, which needs a fresh evaluation per iteration and so uses a test
// subclass of the module class from the static archive.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "baselines.h"
#include "generic/byte_sum.h"
#include "interfaces/module_entry.h"
#include "log/hal_log.h"
#include "module/k402mbqnv_spec.h"

namespace {

constexpr size_t kImageSize = 57432;
constexpr size_t kChecksumRange = 16379;

// A valid image: module id 0x4E and the stored checksum right, so the verdict takes the whole
// evaluation and passes.
std::vector<uint8_t> ValidImage()
{
    std::vector<uint8_t> image(kImageSize);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 131 + (i >> 8) * 7);
    }
    image[3] = 0x4E;
    uint32_t sum = 0;
    for (size_t i = 0; i < kChecksumRange; ++i) {
        sum += image[i];
    }
    image[kChecksumRange] = static_cast<uint8_t>((sum % 65535) >> 8);
    image[kChecksumRange + 1] = static_cast<uint8_t>(sum % 65535);
    return image;
}

// The plug-in, loaded once for the whole run.
struct Plugin {
    Plugin()
    {
        handle = dlopen(CAM_BENCH_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", CAM_BENCH_PLUGIN_PATH, dlerror());
            std::exit(2);
        }
        getSpec = reinterpret_cast<HalCamera::GetSpecFunc>(dlsym(handle, "GetSpec"));
        getSpec(spec);
        (void)spec->SetOTP(ValidImage().data());
    }
    void *handle = nullptr;
    HalCamera::GetSpecFunc getSpec = nullptr;
    std::shared_ptr<HalCamera::ISensorSpec> spec;
};

Plugin &ThePlugin()
{
    static Plugin plugin;
    return plugin;
}

// Every record gated off: the measured work is the operation's own. The plug-in's gates read
// this executable's gHalLogLevel (it exports it, as a host does).
void SilenceRecords() { __atomic_store_n(&gHalLogLevel, 0, __ATOMIC_RELEASE); }

// ---- GetOtpDebugInfo and GetOtpValue: a scratch copy of the image each call ----

void BM_Baseline_AllocCopyFree(benchmark::State &state)
{
    const std::vector<uint8_t> image = ValidImage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(cam_bench::AllocCopyFree(image.data(), image.size()));
    }
}
BENCHMARK(BM_Baseline_AllocCopyFree);

void BM_GetOtpDebugInfo(benchmark::State &state)
{
    SilenceRecords();
    HalCamera::ISensorSpec &spec = *ThePlugin().spec;
    HalCamera::_OtpDebugInfo info = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(spec.GetOtpDebugInfo(info));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GetOtpDebugInfo);

void BM_GetOtpValue_fuseid(benchmark::State &state)
{
    SilenceRecords();
    HalCamera::ISensorSpec &spec = *ThePlugin().spec;
    const std::string key = "fuseid";
    std::vector<unsigned char> value;
    for (auto _ : state) {
        spec.GetOtpValue(value, key);
        benchmark::DoNotOptimize(value.data());
    }
}
BENCHMARK(BM_GetOtpValue_fuseid);

void BM_GetOtpValue_awb(benchmark::State &state)
{
    SilenceRecords();
    HalCamera::ISensorSpec &spec = *ThePlugin().spec;
    const std::string key = "awb";
    std::vector<char> value;
    for (auto _ : state) {
        spec.GetOtpValue(value, key);
        benchmark::DoNotOptimize(value.data());
    }
}
BENCHMARK(BM_GetOtpValue_awb);

// ---- The first GetOTPTestResult: the checksum over 16379 bytes ----

// Puts the object back to "not judged yet" (two stores), so that every call evaluates.
class FreshVerdictSpec : public HalCamera::K402MBQNV_Spec {
public:
    void ForgetVerdict()
    {
        otpTestResult = HalCamera::OTP_TEST_UNCHECKED;
        otpRetryFlag = 1;
    }
};

void BM_Baseline_Sum16379(benchmark::State &state)
{
    const std::vector<uint8_t> image = ValidImage();
    const uint8_t *bytes = image.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(cam_bench::SumModulo65535(bytes, kChecksumRange));
    }
}
BENCHMARK(BM_Baseline_Sum16379);

void BM_Baseline_Memcpy16379(benchmark::State &state)
{
    const std::vector<uint8_t> image = ValidImage();
    std::vector<uint8_t> copy(kChecksumRange);
    for (auto _ : state) {
        cam_bench::CopyBytes(copy.data(), image.data(), kChecksumRange);
    }
}
BENCHMARK(BM_Baseline_Memcpy16379);

// The library's sum alone, and each formulation it chooses from.
void BM_SumBytes(benchmark::State &state, uint32_t (*sum)(const uint8_t *, size_t))
{
    const std::vector<uint8_t> image = ValidImage();
    const uint8_t *bytes = image.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(sum(bytes, kChecksumRange));
    }
}
BENCHMARK_CAPTURE(BM_SumBytes, Chosen, HalCamera::SumBytes);
BENCHMARK_CAPTURE(BM_SumBytes, Swar, HalCamera::SumBytesSwar);
#if defined(CAM_BYTE_SUM_VECTOR)
BENCHMARK_CAPTURE(BM_SumBytes, Vector, HalCamera::SumBytesVector);
#endif

void BM_FirstGetOTPTestResult(benchmark::State &state)
{
    SilenceRecords();
    // 57 KB: on the heap, like the plug-in's own singleton.
    auto spec = std::make_unique<FreshVerdictSpec>();
    (void)spec->SetOTP(ValidImage().data());
    HalCamera::ISensorSpec &base = *spec;
    for (auto _ : state) {
        spec->ForgetVerdict();
        benchmark::DoNotOptimize(base.GetOTPTestResult());
    }
    if (spec->GetOTPTestResult() != 0) {
        state.SkipWithError("the image did not pass");
    }
}
BENCHMARK(BM_FirstGetOTPTestResult);

// ---- SetSensorIndex with its record gated off ----

void RunIndexSink(benchmark::State &state, cam_bench::IndexSink *target)
{
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(target);
        target->Set(index++ & 7);
    }
}

void BM_Baseline_VirtualStore(benchmark::State &state)
{
    RunIndexSink(state, cam_bench::MakeLocalIndexStore().get());
}
BENCHMARK(BM_Baseline_VirtualStore);

void BM_Baseline_VirtualStore_SharedLibrary(benchmark::State &state)
{
    RunIndexSink(state, cam_bench::MakeSharedLibraryIndexStore().get());
}
BENCHMARK(BM_Baseline_VirtualStore_SharedLibrary);

void BM_SetSensorIndex_Gated(benchmark::State &state)
{
    SilenceRecords();
    HalCamera::ISensorSpec *spec = ThePlugin().spec.get();
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spec);
        spec->SetSensorIndex(index++ & 7);
    }
}
BENCHMARK(BM_SetSensorIndex_Gated);

// The same code from the static archive, called inside this executable like the baseline.
void BM_SetSensorIndex_Gated_Static(benchmark::State &state)
{
    SilenceRecords();
    std::unique_ptr<HalCamera::ISensorSpec> owner = std::make_unique<HalCamera::K402MBQNV_Spec>();
    HalCamera::ISensorSpec *spec = owner.get();
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spec);
        spec->SetSensorIndex(index++ & 7);
    }
}
BENCHMARK(BM_SetSensorIndex_Gated_Static);

// ---- GetSensorType after its table exists ----

// No key at all (every key searched), and only the last key in key order.
const char *const kNameNoKey = "abc123_ofilm_rear_main_sensor";
const char *const kNameLastKey = "abc123_rear_main_SUNNY_SUNNY_sensor_SUNNY";

void BM_Baseline_EighteenFinds(benchmark::State &state, const char *text)
{
    const std::string name = text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cam_bench::EighteenFinds(name));
    }
}
BENCHMARK_CAPTURE(BM_Baseline_EighteenFinds, NoKey, kNameNoKey);
BENCHMARK_CAPTURE(BM_Baseline_EighteenFinds, LastKey, kNameLastKey);

void BM_GetSensorType(benchmark::State &state, const char *text)
{
    SilenceRecords();
    HalCamera::ISensorSpec &spec = *ThePlugin().spec;
    spec.SetSensorName(text);
    (void)spec.GetSensorType();  // builds the table
    const size_t before = cam_bench::AllocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(spec.GetSensorType());
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(cam_bench::AllocationCount() - before),
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_GetSensorType, NoKey, kNameNoKey);
BENCHMARK_CAPTURE(BM_GetSensorType, LastKey, kNameLastKey);

// ---- GetSpec ----

// The host's usual call: an empty pointer receives an owner, which it later lets go. The
// baseline is the same as a plain copy: one count up, one count down.
void BM_Baseline_SharedPtrCopy(benchmark::State &state)
{
    const std::shared_ptr<HalCamera::ISensorSpec> from = ThePlugin().spec;
    for (auto _ : state) {
        std::shared_ptr<HalCamera::ISensorSpec> to(from);
        benchmark::DoNotOptimize(to.get());
    }
}
BENCHMARK(BM_Baseline_SharedPtrCopy);

void BM_Baseline_SharedPtrCopy_SharedLibrary(benchmark::State &state)
{
    const std::shared_ptr<HalCamera::ISensorSpec> from = ThePlugin().spec;
    for (auto _ : state) {
        std::shared_ptr<HalCamera::ISensorSpec> to;
        cam_bench::CopyInSharedLibrary(to, from);
        benchmark::DoNotOptimize(to.get());
    }
}
BENCHMARK(BM_Baseline_SharedPtrCopy_SharedLibrary);

void BM_GetSpec(benchmark::State &state)
{
    const HalCamera::GetSpecFunc getSpec = ThePlugin().getSpec;
    for (auto _ : state) {
        std::shared_ptr<HalCamera::ISensorSpec> to;
        getSpec(to);
        benchmark::DoNotOptimize(to.get());
    }
}
BENCHMARK(BM_GetSpec);

// ---- Summary ----

struct Goal {
    const char *measured;
    const char *baseline;
    double limit;
};

const Goal kGoals[] = {
    {"BM_GetOtpDebugInfo", "BM_Baseline_AllocCopyFree", 1.3},
    {"BM_GetOtpValue_fuseid", "BM_Baseline_AllocCopyFree", 1.3},
    {"BM_GetOtpValue_awb", "BM_Baseline_AllocCopyFree", 1.3},
    {"BM_FirstGetOTPTestResult", "BM_Baseline_Sum16379", 1.5},
    {"BM_FirstGetOTPTestResult", "BM_Baseline_Memcpy16379", 2.0},
    {"BM_SumBytes/Chosen", "BM_Baseline_Memcpy16379", 2.0},
    {"BM_SetSensorIndex_Gated", "BM_Baseline_VirtualStore_SharedLibrary", 1.2},
    {"BM_SetSensorIndex_Gated_Static", "BM_Baseline_VirtualStore", 1.2},
    {"BM_GetSensorType/NoKey", "BM_Baseline_EighteenFinds/NoKey", 1.5},
    {"BM_GetSensorType/LastKey", "BM_Baseline_EighteenFinds/LastKey", 1.5},
    {"BM_GetSpec", "BM_Baseline_SharedPtrCopy", 1.2},
    {"BM_GetSpec", "BM_Baseline_SharedPtrCopy_SharedLibrary", 1.2},
};

// Keeps the median (or the only run) of every benchmark while printing as usual.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred && (single || median)) {
                const std::string name = run.run_name.str();
                nanos[name] = run.GetAdjustedRealTime();
                if (run.counters.count("allocs") != 0) {
                    allocs[name] = run.counters.at("allocs").value;
                }
            }
        }
    }

    std::map<std::string, double> nanos;
    std::map<std::string, double> allocs;
};

int PrintSummary(const SummaryReporter &reporter)
{
    int missed = 0;
    std::printf("\n%-30s %-40s %10s %10s %7s %6s\n", "operation", "baseline", "ns", "base ns",
                "ratio", "goal");
    for (const Goal &goal : kGoals) {
        const auto m = reporter.nanos.find(goal.measured);
        const auto b = reporter.nanos.find(goal.baseline);
        if (m == reporter.nanos.end() || b == reporter.nanos.end()) {
            continue;  // filtered out
        }
        const double ratio = m->second / b->second;
        const bool ok = ratio <= goal.limit;
        missed += ok ? 0 : 1;
        std::printf("%-30s %-40s %10.1f %10.1f %7.2f %5.1fx %s\n", goal.measured, goal.baseline,
                    m->second, b->second, ratio, goal.limit, ok ? "ok" : "MISSED");
    }
    for (const auto &[name, perCall] : reporter.allocs) {
        const bool ok = perCall == 0.0;
        missed += ok ? 0 : 1;
        std::printf("%-30s allocations per call after the first: %g %s\n", name.c_str(), perCall,
                    ok ? "ok" : "MISSED");
    }
    return missed;
}

}  // namespace

int main(int argc, char **argv)
{
    // Five repetitions and their medians unless the caller chose otherwise.
    std::vector<char *> args(argv, argv + argc);
    bool chosen = false;
    for (int i = 1; i < argc; ++i) {
        chosen = chosen || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    }
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    static char minTime[] = "--benchmark_min_time=0.2";
    if (!chosen) {
        args.insert(args.begin() + 1, {repetitions, aggregates, minTime});
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 2;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return PrintSummary(reporter) == 0 ? 0 : 1;
}
