/*
 * Sets up a private folder with the module and one build of the double, loads the module from
 * there and gives tests access to the calls the double records. The fixture keeps one such setup
 * for a whole suite.
 */
#include "fake_module.h"

#include <cctype>

namespace qvtest {

bool samePath(const std::string &a, const std::string &b) {
#if defined(_WIN32)
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
#else
    return a == b;
#endif
}

std::string fakeFolder(const std::string &variant) { return join(binDir(), variant); }

FakeModule::FakeModule(const std::string &variant) {
    copyFile(join(binDir(), kModuleFile), dir_ / kModuleFile);
    copyFile(join(fakeFolder(variant), kClientFile), dir_ / kClientFile);
    // Both copies must be in place by now, since the module looks for the library while it is
    // being loaded.
    module_ = std::make_unique<LoadedModule>(dir_ / kModuleFile);
    // A library loaded from any other folder leaves ok_ false, and the controls stay unresolved.
    if (!module_->ok() || !samePath(LoadedModule::loadedPath(kClientFile), dir_ / kClientFile)) return;
    ok_ = fake_.resolve();
}

std::vector<FakeCall> FakeModule::calls() const {
    std::vector<FakeCall> all;
    FakeCall call;
    // The double answers 0 for the first index past its record, which ends the loop.
    for (uint32_t i = 0; fake_.Call(i, &call) != 0; ++i) all.push_back(call);
    return all;
}

std::vector<FakeCall> FakeModule::callsOf(uint32_t entry) const {
    std::vector<FakeCall> some;
    for (const FakeCall &call : calls())
        if (call.entry == entry) some.push_back(call);
    return some;
}

FakeModule *FakeModuleTest::shared_ = nullptr;

void FakeModuleTest::SetUpTestSuite() { shared_ = new FakeModule("fake"); }

void FakeModuleTest::TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
}

void FakeModuleTest::SetUp() {
    // The assertion returns on failure, so Reset is never called through unresolved controls.
    ASSERT_TRUE(shared_->ok()) << "the module did not load the double from " << shared_->folder();
    fake().Reset();
}

}  // namespace qvtest
