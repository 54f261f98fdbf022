// The version resource of the built Quelvar.dll, read back through the platform's version API.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace qvtest {
namespace {

// Reads the version resource of the built module from disk and compares its numbers and strings
// with the expected ones. SetUp asks for the size and copies the whole resource into info_; later
// queries return pointers into that buffer, so it must not change while a test uses them. One test
// reads the fixed block at the root, the other goes through value(), which finds the translation
// first and then looks up a string under it.
class ModuleVersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = join(binDir(), kModuleFile);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource in " << path;
        info_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info_.data()));
    }

    // A string of the resource's first translation, or "" when it is missing.
    std::string value(const char *name) {
        struct Translation {
            WORD language, codePage;
        } *translations = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(info_.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations), &length) ||
            length < sizeof *translations)
            return "";
        char key[80];
        // Both numbers become four hex digits, so language 0x0409 with code page 0x04B0 gives the
        // block name 040904b0.
        std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", translations->language, translations->codePage, name);
        char *text = nullptr;
        if (!VerQueryValueA(info_.data(), key, reinterpret_cast<void **>(&text), &length) || text == nullptr) return "";
        return std::string(text);
    }

    std::vector<char> info_;
};

TEST_F(ModuleVersionTest, FixedVersionIsOneZeroZeroFour) {
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info_.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
    // A shorter block would let the field reads below run past its end, so the test stops here.
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each half packs two 16-bit numbers: 0x00010000 is 1 and 0, 0x00000004 is 0 and 4, together
    // 1.0.0.4.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000004u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(ModuleVersionTest, StringsNameTheModule) {
    // The strings are stored apart from the fixed numbers, so a version change has to reach both.
    EXPECT_EQ(value("FileVersion"), "1, 0, 0, 4");
    EXPECT_EQ(value("ProductVersion"), "1, 0, 0, 4");
    EXPECT_EQ(value("FileDescription"), "Quelvar");
    EXPECT_EQ(value("InternalName"), "Quelvar");
    EXPECT_EQ(value("OriginalFilename"), "Quelvar.dll");
}

}  // namespace
}  // namespace qvtest
