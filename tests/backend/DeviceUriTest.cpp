#include "backend/DeviceUri.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace veltrin::backend {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(DeviceUriTest, HasTheDevicesOwnUriBehindTheScheme) {
    struct Case {
        std::string uri;
        std::string scheme;
        std::string device;
    };

    const std::vector<Case> table = {
        {"veltrin:socket://printer.example:9100", "socket", "socket://printer.example:9100"},
        {"veltrin:usb://Morvex/LX410N?serial=1%20a", "usb", "usb://Morvex/LX410N?serial=1%20a"},
        {"veltrin:socket://user:word@printer.example", "socket", "socket://user:word@printer.example"},
        {"veltrin:a+b-c.9:x", "a+b-c.9", "a+b-c.9:x"},
        {"veltrin:lpd:", "lpd", "lpd:"},
    };
    for (const auto &[uri, scheme, device] : table) {
        std::string problem;
        const auto parsed = parseDeviceUri(uri, problem);
        ASSERT_TRUE(parsed) << uri;
        EXPECT_EQ(parsed->scheme, scheme);
        EXPECT_EQ(parsed->device, device);
        EXPECT_EQ(uriForDevice(device), uri);
        EXPECT_EQ(problem, "");
    }
}

TEST(DeviceUriTest, IsRefusedWithoutADevice) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"", "does not begin with \"veltrin:\""},
        {"veltrin", "does not begin with \"veltrin:\""},
        {"socket://printer.example", "does not begin with \"veltrin:\""},
        {"veltrin:", "names no device"},
        {"veltrin:socket", "names no device"},
        {"veltrin://socket:9100", "names no device"},
        {"veltrin::x", "names no device"},
        {"veltrin:9socket://x", "names no device"},
        {"veltrin:../filter/veltrin://x", "names no device"},
        {"veltrin:so cket://x", "names no device"},
        {"veltrin:veltrin:socket://x", "has \"veltrin:\" twice"},
    };
    for (const auto &[uri, reason] : table) {
        std::string problem;
        EXPECT_FALSE(parseDeviceUri(uri, problem)) << uri;
        EXPECT_THAT(problem, HasSubstr(reason)) << uri;
    }
}

TEST(DeviceUriTest, IsNotShownWithAPassword) {
    std::string problem;
    static_cast<void>(parseDeviceUri("veltrin:veltrin:socket://user:secret@x", problem));
    EXPECT_THAT(problem, Not(HasSubstr("secret")));
    const std::vector<std::pair<std::string, std::string>> table = {
        {"socket://printer.example:9100", "socket://printer.example:9100"},
        {"socket://user:secret@printer.example/x@y", "socket://printer.example/x@y"},
        {"socket://user@printer.example", "socket://printer.example"},
        {"socket://a@b:secret@printer.example?q=a@b", "socket://printer.example?q=a@b"},
        {"usb://Morvex/LX@410N", "usb://Morvex/LX@410N"},
        {"lpd:a@b", "lpd:a@b"},
        {"", ""},
    };
    for (const auto &[uri, shown] : table) {
        EXPECT_EQ(withoutCredentials(uri), shown);
    }
}

} // namespace
} // namespace veltrin::backend
