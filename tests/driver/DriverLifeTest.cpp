// From the driver's making to its release, whatever the job.

#include "filter/Cancellation.h"
#include "tests/driver/DriverFixture.h"
#include "tests/support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

/// Allocations of this size that may fail do so.
std::size_t refusedSize = 0;

} // namespace

// In the place of the library's own.
void *operator new[](std::size_t size, const std::nothrow_t & /*tag*/) noexcept {
    try {
        return size != 0 && size == refusedSize ? nullptr : ::operator new[](size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

namespace veltrin {
namespace {

using namespace std::chrono_literals;

using test::JobOptions;
using test::mebibyte;
using test::printerUri;
using test::readFile;
using test::streamOf;
using test::writeFile;
using testing::Contains;
using testing::ElementsAre;

using DriverLifeTest = test::DriverFixture;

TEST_F(DriverLifeTest, OnlySigtermEndsTheChannelsWaits) {
    ASSERT_TRUE(start(printerUri));
    gSigPipe = 1;
    EXPECT_FALSE(center().client.isCancelled());
    gSigTerm = 1;
    EXPECT_TRUE(center().client.isCancelled());
}

TEST_F(DriverLifeTest, WithoutABackendThereIsNoFilter) {
    backendPresent = false;
    EXPECT_FALSE(start(printerUri));
    EXPECT_EQ(std::count(center().turns.begin(), center().turns.end(), std::chrono::microseconds(300ms)),
              100);
    EXPECT_THAT(messagesBetween("DriverFilter init: failed to allocate IPC",
                                "CUPSFilter initWithArgc:argv exiting with result: 0"),
                ElementsAre("DriverFilter init: failed to allocate IPC", "DriverFilter dealloc: ",
                            "ASSERT: Bad self", "CUPSFilter initWithArgc:argv exiting with result: 0"));
    EXPECT_THAT(log.messages(), Contains("DriverFilter init: allocating IPC for URI: " + printerUri));
}

TEST_F(DriverLifeTest, AUSBPrintersMarkerFileExistsDuringTheJobAlone) {
    const char *marker = "/tmp/Sem_File00001";

    struct Case {
        std::string uri;
        bool exists;
    };

    for (const Case &one : {Case{"usb://Morvex/LX%20410N?serial=1", true}, Case{printerUri, false},
                            Case{"file:///dev/null", false}, Case{"USB://Morvex", false}}) {
        umask(077);
        ASSERT_TRUE(start(one.uri));
        EXPECT_EQ(std::filesystem::exists(marker), one.exists) << one.uri;
        if (one.exists) {
            struct stat status {};

            ASSERT_EQ(stat(marker, &status), 0);
            EXPECT_EQ(status.st_mode & 07777U, 0666U);
            EXPECT_EQ(status.st_size, 0);
        }
        writeFile(marker, "");
        driver.reset();
        EXPECT_FALSE(std::filesystem::exists(marker)) << "removed whatever the scheme";
    }
}

TEST_F(DriverLifeTest, AUSBPrintersMarkerFileIsThereFromTheChannelsFirstWordToItsLast) {
    std::vector<std::string> steps;
    center().trace = [&steps](const std::string &step) {
        if (!step.starts_with("turn")) {
            steps.push_back(step.substr(0, step.find(' ')) + step.substr(step.rfind(' ')) +
                            (std::filesystem::exists("/tmp/Sem_File00001") ? ", marked" : ""));
        }
    };
    ASSERT_TRUE(start("usb://Morvex/LX"));
    driver.reset();
    EXPECT_THAT(steps, ElementsAre("observe usb://Morvex/LX.frontend, marked", "post fronted-alive, marked",
                                   "post frontend-byebye, marked", "stop observing, marked"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/Sem_File00001"));
}

TEST_F(DriverLifeTest, LeavesNoDescriptorOpen) {
    const std::vector<std::string> before = test::namesIn("/proc/self/fd");
    for (const char *deviceURI : {"usb://Morvex/LX", "file:///dev/null"}) {
        ASSERT_TRUE(start(deviceURI, JobOptions{.duplexing = 2, .sidesImaged = 2}.argument(),
                          makeStream(streamOf(2))));
        EXPECT_TRUE(driver->run());
        driver.reset();
        log.clear();
        EXPECT_EQ(test::namesIn("/proc/self/fd"), before);
    }
}

TEST_F(DriverLifeTest, WithoutRoomForItsFirstBufferThereIsNoFilter) {
    refusedSize = mebibyte;
    const bool started = start(printerUri);
    refusedSize = 0;
    EXPECT_FALSE(started);
    EXPECT_THAT(postedObjects(), ElementsAre("fronted-alive", "frontend-byebye"));
    // Nobody says why.
    EXPECT_THAT(messagesBetween("FrontendIPC::handleNotification:backend-alive", "DriverFilter dealloc: "),
                ElementsAre("FrontendIPC::handleNotification:backend-alive", "DriverFilter dealloc: "));
    EXPECT_THAT(log.messages(), Contains("ASSERT: Bad self"));
}

TEST_F(DriverLifeTest, AMarkerFileThatCannotBeOpenedIsPassedOver) {
    writeFile("/tmp/victim", "precious");
    std::filesystem::create_symlink("/tmp/victim", "/tmp/Sem_File00001");
    EXPECT_TRUE(start("usb://Morvex/LX"));
    EXPECT_EQ(readFile("/tmp/victim"), "precious");
    driver.reset();
    EXPECT_EQ(readFile("/tmp/victim"), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink("/tmp/Sem_File00001"));
}

TEST_F(DriverLifeTest, ShowsTheSchemeOfTheURIAndNothingElseOfIt) {
    for (const auto &[text, line] :
         std::vector<std::pair<std::string, std::string>>{{"file:///dev/null", "file\n"},
                                                          {"ipp://user:secret@host/", "ipp\n"},
                                                          {"nonsense", "(null)\n"}}) {
        errors.clear();
        static_cast<void>(start(text));
        EXPECT_EQ(errors.written(), line);
        driver.reset();
    }
}

TEST_F(DriverLifeTest, OffersTheChannelFiveRetries) {
    ASSERT_TRUE(start(fileUri));
    auto *delegate = dynamic_cast<FrontendIPCDelegate *>(driver.get());
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->readRetryCount(), 5);
}

} // namespace
} // namespace veltrin
