// A copy of the module in a fresh folder beside one build of the disk-client double, loaded into
// the test process, with the double's controls resolved from the copy the module loaded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_controls.h"
#include "test_support.h"

namespace qvtest {

// Whether two full paths name the same file (Windows: letters in any case, either slash).
bool samePath(const std::string &a, const std::string &b);

// The folder under binDir() that holds a build of the double: "fake", "fake-partial",
// "fake-without-<Name>".
std::string fakeFolder(const std::string &variant);

class FakeModule {
public:
    // Copies the module and the double of this variant into a fresh folder and loads the module.
    explicit FakeModule(const std::string &variant = "fake");
    // The module is loaded, it loaded the double beside it, and every control was found.
    bool ok() const { return ok_; }
    const ModuleApi &api() const { return module_->api(); }
    const FakeControls &fake() const { return fake_; }
    const std::string &folder() const { return dir_.path(); }
    // Every call the double recorded since its last reset.
    std::vector<FakeCall> calls() const;
    // The recorded calls of one entry point.
    std::vector<FakeCall> callsOf(uint32_t entry) const;

private:
    TempDir dir_;
    std::unique_ptr<LoadedModule> module_;
    FakeControls fake_;
    bool ok_ = false;
};

// Tests that share one loaded module with the full double, reset before every test.
class FakeModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static FakeModule &module() { return *shared_; }
    static const ModuleApi &q() { return shared_->api(); }
    static const FakeControls &fake() { return shared_->fake(); }

private:
    static FakeModule *shared_;
};

}  // namespace qvtest
