// GetSpec and GetParam as the host calls them: dlopen the plug-in, look the factories up by
// name, and hand them shared pointers in every state the host's pointers can be in.
#include <gtest/gtest.h>

#include <memory>

#include "module/k402mbqnv_param.h"
#include "module/k402mbqnv_spec.h"
#include "otp_images.h"
#include "plugin.h"

namespace {

using HalCamera::IImagingParam;
using HalCamera::ISensorSpec;

// A host-side object of the interface type (the module classes, from the static archive), to
// stand in a host pointer before the factory overwrites it. Its destructor notes what the host's
// pointer held and how many owners the singleton had at the moment it was released.
template <typename Interface>
struct ReleaseWatch {
    const std::shared_ptr<Interface> *hostPointer = nullptr;
    const std::shared_ptr<Interface> *singletonCopy = nullptr;
    int destroyed = 0;
    const Interface *heldAtRelease = nullptr;
    long singletonOwnersAtRelease = 0;
};

template <typename Concrete, typename Interface>
class Watched final : public Concrete {
public:
    explicit Watched(ReleaseWatch<Interface> &watch) : watch_(watch) {}
    ~Watched() override
    {
        ++watch_.destroyed;
        if (watch_.hostPointer != nullptr) {
            watch_.heldAtRelease = watch_.hostPointer->get();
        }
        if (watch_.singletonCopy != nullptr) {
            watch_.singletonOwnersAtRelease = watch_.singletonCopy->use_count();
        }
    }

private:
    ReleaseWatch<Interface> &watch_;
};

using WatchedSpec = Watched<HalCamera::K402MBQNV_Spec, ISensorSpec>;
using WatchedParam = Watched<HalCamera::K402MBQNV_Param, IImagingParam>;

class Factories : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin_.Loaded()) << plugin_.Error(); }

    cam_test::Plugin plugin_;
};

// The library holds one owner of each singleton, so the first host copy makes two owners.
constexpr long kLibraryOwners = 1;

// Owner counts and identity, the same for both factories.
template <typename Interface>
void ExpectOneMoreOwnerPerCall(void (*factory)(std::shared_ptr<Interface> &))
{
    std::shared_ptr<Interface> first;
    factory(first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first.use_count(), kLibraryOwners + 1);
    std::shared_ptr<Interface> second;
    factory(second);
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(first.use_count(), kLibraryOwners + 2);

    // A pointer that already holds the singleton: still the singleton, no extra owner.
    factory(second);
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(first.use_count(), kLibraryOwners + 2);
}

// The host pointer held an object of its own: the singleton is taken first, then that object is
// released (destroyed here, since the pointer was its only owner).
template <typename Watch, typename Interface>
void ExpectPreviousObjectReleased(void (*factory)(std::shared_ptr<Interface> &))
{
    std::shared_ptr<Interface> singleton;
    factory(singleton);
    ASSERT_NE(singleton, nullptr);

    ReleaseWatch<Interface> watch;
    std::shared_ptr<Interface> host = std::make_shared<Watch>(watch);
    watch.hostPointer = &host;
    watch.singletonCopy = &singleton;
    factory(host);
    EXPECT_EQ(watch.destroyed, 1);
    EXPECT_EQ(host.get(), singleton.get());
    // While the old object went, the host pointer already showed the singleton, which already
    // counted the host's new owner: library, `singleton` and `host`.
    EXPECT_EQ(watch.heldAtRelease, singleton.get());
    EXPECT_EQ(watch.singletonOwnersAtRelease, kLibraryOwners + 2);

    // An object with another owner loses one owner and lives on.
    ReleaseWatch<Interface> sharedWatch;
    std::shared_ptr<Interface> other = std::make_shared<Watch>(sharedWatch);
    std::shared_ptr<Interface> hostCopy = other;
    factory(hostCopy);
    EXPECT_EQ(sharedWatch.destroyed, 0);
    EXPECT_EQ(other.use_count(), 1);
    EXPECT_EQ(hostCopy.get(), singleton.get());
}

// Releasing every host copy leaves the object alive: the library still owns it.
template <typename Interface>
std::weak_ptr<Interface> ReleaseAllHostCopies(void (*factory)(std::shared_ptr<Interface> &))
{
    std::shared_ptr<Interface> copy;
    factory(copy);
    std::weak_ptr<Interface> watch = copy;
    copy.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(watch.use_count(), kLibraryOwners);
    return watch;
}

TEST_F(Factories, GetSpecAddsOneOwnerOfTheSameObjectPerCall)
{
    ExpectOneMoreOwnerPerCall<ISensorSpec>(plugin_.getSpec);
}

TEST_F(Factories, GetParamAddsOneOwnerOfTheSameObjectPerCall)
{
    ExpectOneMoreOwnerPerCall<IImagingParam>(plugin_.getParam);
}

TEST_F(Factories, GetSpecReleasesWhatTheHostPointerHeldBefore)
{
    ExpectPreviousObjectReleased<WatchedSpec, ISensorSpec>(plugin_.getSpec);
}

TEST_F(Factories, GetParamReleasesWhatTheHostPointerHeldBefore)
{
    ExpectPreviousObjectReleased<WatchedParam, IImagingParam>(plugin_.getParam);
}

TEST_F(Factories, TheTwoSingletonsCountTheirOwnersIndependently)
{
    std::shared_ptr<ISensorSpec> spec;
    plugin_.getSpec(spec);
    std::shared_ptr<IImagingParam> params[3];
    for (auto &param : params) {
        plugin_.getParam(param);
    }
    EXPECT_EQ(spec.use_count(), kLibraryOwners + 1);
    EXPECT_EQ(params[0].use_count(), kLibraryOwners + 3);
    EXPECT_NE(static_cast<const void *>(spec.get()), static_cast<const void *>(params[0].get()));
    for (auto &param : params) {
        param.reset();
    }
    EXPECT_EQ(spec.use_count(), kLibraryOwners + 1);
}

TEST_F(Factories, StateStoredThroughOneCopyIsSeenThroughLaterCopies)
{
    const cam_test::Image image = cam_test::PatternImage(0x3D);
    {
        std::shared_ptr<ISensorSpec> first;
        plugin_.getSpec(first);
        ASSERT_EQ(first->SetOTP(image.data()), 0);
        first->SetSensorIndex(3);
        first->SetSensorName("ABC_SUNNY");
    }  // the first copy is released here
    std::shared_ptr<ISensorSpec> later;
    plugin_.getSpec(later);
    cam_test::Image back(cam_test::kImageSize, 0);
    ASSERT_EQ(later->GetOTP(back.data()), 0);
    EXPECT_EQ(back, image);
    EXPECT_EQ(later->GetOtpFlag(), 1);
    EXPECT_EQ(later->GetSensorIndex(), 3);
    std::string name;
    later->GetSensorName(name);
    EXPECT_EQ(name, "ABC_SUNNY");
}

TEST_F(Factories, LibraryKeepsItsOwnOwnerOfTheSpec)
{
    const cam_test::Image image = cam_test::PatternImage(0x71);
    std::shared_ptr<ISensorSpec> copy;
    plugin_.getSpec(copy);
    ASSERT_EQ(copy->SetOTP(image.data()), 0);
    const ISensorSpec *address = copy.get();
    copy.reset();

    const std::weak_ptr<ISensorSpec> watch = ReleaseAllHostCopies<ISensorSpec>(plugin_.getSpec);
    EXPECT_EQ(watch.lock().get(), address);
    std::shared_ptr<ISensorSpec> again;
    plugin_.getSpec(again);
    EXPECT_EQ(again.get(), address);
    cam_test::Image back(cam_test::kImageSize, 0);
    ASSERT_EQ(again->GetOTP(back.data()), 0);
    EXPECT_EQ(back, image);
}

TEST_F(Factories, LibraryKeepsItsOwnOwnerOfTheParam)
{
    const std::weak_ptr<IImagingParam> watch =
        ReleaseAllHostCopies<IImagingParam>(plugin_.getParam);
    std::shared_ptr<IImagingParam> again;
    plugin_.getParam(again);
    EXPECT_EQ(again.get(), watch.lock().get());
    EXPECT_EQ(again->HasPQSetting(), 1);
}

}  // namespace
