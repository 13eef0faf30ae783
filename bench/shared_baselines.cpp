// Baselines that live in a shared library of their own, like the plug-in's code.
#include "baselines.h"

namespace cam_bench {
namespace {

class SharedLibraryIndexStore : public IndexSink {
public:
    void Set(int value) override;
    int index = -1;
};

void SharedLibraryIndexStore::Set(int value) { index = value; }

}  // namespace

std::unique_ptr<IndexSink> MakeSharedLibraryIndexStore()
{
    return std::make_unique<SharedLibraryIndexStore>();
}

void CopyInSharedLibrary(std::shared_ptr<HalCamera::ISensorSpec> &to,
                         const std::shared_ptr<HalCamera::ISensorSpec> &from)
{
    to = from;
}

}  // namespace cam_bench
