// DriverFilter in the test's own process, with virtual time and a backend played by the test.

#include "driver/DriverFilter.h"

#include "driver/SendPlan.h"
#include "filter/Cancellation.h"
#include "log/DebugLog.h"
#include "tests/driver/ExpectedOutput.h"
#include "tests/driver/PlayedPrinter.h"
#include "tests/support/Arguments.h"
#include "tests/support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <new>
#include <string>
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

using test::cancelRecord;
using test::JobOptions;
using test::linesOf;
using test::mebibyte;
using test::printed;
using test::readFile;
using test::textOf;
using test::writeFile;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

const std::string resetRecord = "GDIC GDIREND    ";
const std::string uri = test::printerUri;

/// A driver whose insides can be looked at.
class OpenDriver : public DriverFilter {
  public:
    using DriverFilter::cleanupSpoolFiles;
    using DriverFilter::copyPageFromPath;
    using DriverFilter::DriverFilter;
    using DriverFilter::duplex;
    using DriverFilter::duplexInstalled;
    using DriverFilter::includeBlankPage;
    using DriverFilter::inputMemory;
    using DriverFilter::ipc;
    using DriverFilter::isSDCJob;
    using DriverFilter::origPaths;
    using DriverFilter::pageCount;
    using DriverFilter::paths;
    using DriverFilter::readRetryCount;
    using DriverFilter::reverseData;
    using DriverFilter::selectPagesOfOneCopy;
    using DriverFilter::sendPages;
    using DriverFilter::settings;
    using DriverFilter::sourceFD;
    using DriverFilter::spoolPages;
    using DriverFilter::status;
    using DriverFilter::unspoolPages;

    [[nodiscard]] bool copyPageFrom(int from, int to, std::uint32_t additionalType, std::uint8_t paperTray,
                                    bool &eoj) {
        PageInput input(from, inputMemory);
        PageOutput output = to == STDOUT_FILENO ? printer() : PageOutput::toFile(to, *status);
        return DriverFilter::copyPageFrom(input, output, additionalType, paperTray, eoj);
    }

    [[nodiscard]] bool endOfJobAcknowledged() override { return acknowledged(); }

    /// The backend's answer at the end of the job, the channel's own unless a test gives another.
    std::function<bool()> acknowledged = [this] { return DriverFilter::endOfJobAcknowledged(); };
};

class DriverFilterTest : public test::PlayedPrinter {
  protected:
    DriverFilterTest() {
        std::filesystem::create_directories("/tmp/spool");
        setenv("TMPDIR", "/tmp/spool", 1);
        setenv("CUPS_SERVERROOT", "/tmp/none", 1);
        setenv("LANG", "en.UTF-8", 1);
    }

    ~DriverFilterTest() override {
        driver.reset();
        std::filesystem::remove_all("/tmp/spool");
    }

    /// An initialised driver, with its input in a file; null where it refuses to be.
    OpenDriver *start(const std::string &deviceURI, const std::string &options = "",
                      const std::string &input = "") {
        setenv("DEVICE_URI", deviceURI.c_str(), 1);
        writeFile("/tmp/input", input);
        arguments = test::Arguments({"queue", "1", "user", "title", "1", options, "/tmp/input"});
        driver = CUPSFilter::initWithArgc(std::make_unique<OpenDriver>(platform), arguments.count(),
                                          arguments.vector());
        return static_cast<OpenDriver *>(driver.get());
    }

    /// A driver without a channel.
    OpenDriver *startFile(const std::string &options = "", const std::string &input = "") {
        return start("file:///dev/null", options, input);
    }

    [[nodiscard]] std::vector<std::string> messagesBetween(const std::string &first,
                                                           const std::string &last) const {
        std::vector<std::string> messages = log.messages();
        const auto from = std::find(messages.begin(), messages.end(), first);
        const auto to = std::find(from, messages.end(), last);
        return {from, to == messages.end() ? to : to + 1};
    }

    test::Arguments arguments{{}};
    std::unique_ptr<CUPSFilter> driver;
};

StreamOptions streamOf(std::uint32_t pages, std::uint32_t copies = 1, CopyOrder order = CopyOrder::collated) {
    StreamOptions stream;
    stream.pages = pages;
    stream.copies = copies;
    stream.order = order;
    stream.bandsPerPage = 2;
    return stream;
}

TEST_F(DriverFilterTest, OnlySigtermEndsTheChannelsWaits) {
    ASSERT_NE(start(uri), nullptr);
    gSigPipe = 1;
    EXPECT_FALSE(center().client.isCancelled());
    gSigTerm = 1;
    EXPECT_TRUE(center().client.isCancelled());
}

// Copying pages

class StreamIOTest : public DriverFilterTest {
  protected:
    int fileOf(const std::string &contents) {
        writeFile("/tmp/stream", contents);
        if (fd != -1) {
            close(fd);
        }
        fd = open("/tmp/stream", O_RDONLY | O_CLOEXEC);
        return fd;
    }

    ~StreamIOTest() override {
        if (fd != -1) {
            close(fd);
        }
    }

    static std::string band(std::uint32_t size, bool last, const std::string &data) {
        BandHeader header{};
        header.MagicNumber = bandHeaderTag;
        header.dwBandSetting = last ? 2 : 0;
        header.dwMSize = size;
        StreamHeader bytes;
        bytes.store(header);
        return textOf({bytes.data(), bytes.data() + sizeof header}) + data;
    }

    int fd = -1;
};

TEST_F(StreamIOTest, AMissingBufferIsNotTouchedAndMadeAgainWhenNeeded) {
    OpenDriver *filter = start(uri);
    // As a failed allocation leaves it.
    filter->inputMemory.dataBuffer.reset();
    filter->inputMemory.dataBufferSize = 0x70000000;
    received.clear();
    bool eoj = false;
    const std::string page = band(0, false, "") + band(3, true, "abc");
    EXPECT_TRUE(filter->copyPageFrom(fileOf(page + "JIDG"), STDOUT_FILENO, 0, pagesOwnTray, eoj));
    EXPECT_TRUE(received == page);
    EXPECT_EQ(filter->inputMemory.dataBufferSize, 3);
}

TEST_F(StreamIOTest, CountsEveryHeaderOfAPageThatTheEndMarkCutsShort) {
    OpenDriver *filter = startFile();
    std::string part = makePage(streamOf(1), 1).substr(0, 64);
    for (int i = 0; i < 1000; ++i) {
        part += band(10, false, std::string(10, 'd'));
    }
    log.clear();
    bool eoj = false;
    EXPECT_TRUE(filter->copyPageFrom(fileOf(part + "JIDG"), STDOUT_FILENO, 0, pagesOwnTray, eoj));
    EXPECT_THAT(log.messages(), ElementsAre("DriverFilter copyPageFrom: eoj at tag: 1001"));
    EXPECT_TRUE(eoj);
}

TEST_F(StreamIOTest, NothingOfAFailedPageIsLeftForTheNextFile) {
    gSigTerm = 1;
    OpenDriver *filter = startFile();
    const std::string page = makePage(streamOf(1), 1);
    writeFile("/tmp/next", page);
    bool eoj = false;
    EXPECT_FALSE(filter->copyPageFrom(fileOf(page), -1, 0, pagesOwnTray, eoj));
    output.clear();
    EXPECT_TRUE(filter->copyPageFromPath("/tmp/next", 0, pagesOwnTray));
    EXPECT_TRUE(output.written() == page);
}

TEST_F(StreamIOTest, WhatFollowsTheEndMarkDoesNotGetIntoAnotherFile) {
    OpenDriver *filter = startFile();
    const std::string page = makePage(streamOf(1), 1);
    writeFile("/tmp/next", page);
    bool eoj = false;
    EXPECT_TRUE(filter->copyPageFrom(fileOf("JIDGgarbage"), STDOUT_FILENO, 0, pagesOwnTray, eoj));
    output.clear();
    EXPECT_TRUE(filter->copyPageFromPath("/tmp/next", 0, pagesOwnTray));
    EXPECT_TRUE(output.written() == page);
}

TEST_F(StreamIOTest, AnEndMarkAloneSetsTheFlagAndIsNotWritten) {
    OpenDriver *filter = startFile();
    output.clear();
    log.clear();
    bool eoj = false;
    EXPECT_TRUE(filter->copyPageFrom(fileOf("JIDG"), STDOUT_FILENO, 0, pagesOwnTray, eoj));
    EXPECT_TRUE(eoj);
    EXPECT_EQ(output.written(), "");
    EXPECT_THAT(log.messages(), ElementsAre("DriverFilter copyPageFrom: eoj at tag: 0"));
}

TEST_F(StreamIOTest, AFailureLeavesTheEndOfJobFlagAsItWas) {
    OpenDriver *filter = startFile();
    bool eoj = false;
    EXPECT_FALSE(filter->copyPageFrom(fileOf("GDIP"), STDOUT_FILENO, 0, pagesOwnTray, eoj));
    EXPECT_FALSE(eoj);
}

TEST_F(StreamIOTest, WhatIsReadAheadOfOneFileIsNeverTakenForAnother) {
    OpenDriver *filter = startFile();
    const std::string first = makePage(streamOf(1), 1);
    const std::string second = makePage(streamOf(2), 2);
    // More than a page, so that something is left when the first file is closed; the second gets its number.
    writeFile("/tmp/first", first + first);
    writeFile("/tmp/second", second);
    output.clear();
    EXPECT_TRUE(filter->copyPageFromPath("/tmp/first", 0, pagesOwnTray));
    EXPECT_TRUE(filter->copyPageFromPath("/tmp/second", 0, pagesOwnTray));
    EXPECT_TRUE(output.written() == first + second);
}

TEST_F(StreamIOTest, PatchesTypeAndTrayOfThePageHeaderAlone) {
    OpenDriver *filter = startFile();
    StreamOptions stream = streamOf(1);
    stream.pageType = 0x42;
    stream.paperTray = 7;
    stream.mediaType = 6;
    const std::string page = makePage(stream, 1);
    const auto copied = [&](std::uint32_t additionalType, std::uint8_t tray) {
        output.clear();
        bool eoj = false;
        EXPECT_TRUE(filter->copyPageFrom(fileOf(page), STDOUT_FILENO, additionalType, tray, eoj));
        return output.written();
    };
    EXPECT_EQ(copied(0, pagesOwnTray), page);
    std::string expected = page;
    expected[33] = 0x4E;
    EXPECT_EQ(copied(0x0C, pagesOwnTray), expected);
    EXPECT_EQ(copied(0xFFFFFF0C, pagesOwnTray), expected) << "only the low byte counts";
    expected[33] = 0x42;
    expected[9] = 1;
    EXPECT_EQ(copied(0, 1), expected);
    expected[9] = 0;
    EXPECT_EQ(copied(0, 0), expected);
}

TEST_F(StreamIOTest, KeepsTheBandNumberAsItIsStored) {
    OpenDriver *filter = startFile();
    std::string page = makePage(streamOf(1), 1);
    page[54] = 0x01;
    page[55] = 0x02;
    bool eoj = false;
    EXPECT_TRUE(filter->copyPageFrom(fileOf(page), STDOUT_FILENO, 0, pagesOwnTray, eoj));
    EXPECT_EQ(pageBandNumber, 0x0201U);
}

TEST_F(StreamIOTest, OnlyPagesForThePrinterAreCheckedAgainstItsMemory) {
    OpenDriver *filter = start(uri);
    const std::string page = makePage(streamOf(1), 1);
    const int file = open("/tmp/other", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool eoj = false;
    EXPECT_TRUE(filter->copyPageFrom(fileOf(page), file, 0, pagesOwnTray, eoj));
    close(file);
    EXPECT_EQ(readings(), 0);
    EXPECT_TRUE(filter->copyPageFromPath("/tmp/other", 0x0C, pagesOwnTray));
    EXPECT_EQ(readings(), 1);
    // What the page took is no longer there: with the margins just kept there is room, and with them gone
    // none.
    EXPECT_TRUE(filter->status->checkHeaderSize(16 * mebibyte - 64 - 2 * 32 - 1025,
                                                255 * mebibyte - 2 * 1024 - 1, false));
    gSigTerm = 1;
    EXPECT_FALSE(filter->status->checkHeaderSize(2, 2, false));
}

TEST_F(StreamIOTest, APageThatThePrinterHasNoRoomForIsNotSent) {
    OpenDriver *filter = start(uri);
    printer.headerMemory = 0;
    cancelAfterSleeps(1);
    received.clear();
    log.clear();
    bool eoj = false;
    EXPECT_FALSE(filter->copyPageFrom(fileOf(makePage(streamOf(1), 1)), STDOUT_FILENO, 0, pagesOwnTray, eoj));
    EXPECT_EQ(received, "");
    EXPECT_THAT(log.messages(), Each(Not(testing::HasSubstr("copyPageFrom"))));
}

TEST_F(StreamIOTest, TheDataOfABandAreReadBeforeThePrintersMemoryIsLookedAt) {
    OpenDriver *filter = start(uri);
    printer.headerMemory = 0; // which would be waited for
    gSigTerm = 1;
    bool eoj = false;
    log.clear();
    EXPECT_FALSE(
        filter->copyPageFrom(fileOf(band(100, true, "too little")), STDOUT_FILENO, 0, pagesOwnTray, eoj));
    EXPECT_THAT(log.messages(),
                ElementsAre("ASSERT: DriverFilter readFromFD: Wanted 90 bytes, got 0 bytes. EOF hit",
                            "ASSERT: DriverFilter copyPageFrom: failed to read header and data"));
}

TEST_F(StreamIOTest, TheJobsTrayTakesItsMediaFromTheTrayThatIsNamed) {
    OpenDriver *filter = start(uri);
    ASSERT_TRUE(filter->status->checkStatus());

    struct Case {
        std::string name;
        std::uint8_t tray;
        std::uint8_t media;
    };

    for (const Case &one :
         {Case{"@(1)", 2, 11}, Case{"@(2)", 3, 22}, Case{"@(3)", 1, 33}, Case{"@(4)", 0, 0}}) {
        filter->settings.jobName = one.name;
        received.clear();
        bool eoj = false;
        EXPECT_TRUE(filter->copyPageFrom(fileOf(makePage(streamOf(1), 1)), STDOUT_FILENO, 0, 1, eoj));
        EXPECT_EQ(received[9], static_cast<char>(one.tray)) << one.name;
        EXPECT_EQ(received[10], static_cast<char>(one.media)) << one.name;
        EXPECT_THAT(log.messages(),
                    Contains("DriverFilter copyPageFrom: overriding tray (" + std::to_string(one.tray) +
                             ") and media type (" + std::to_string(one.media) + ")"));
    }
}

TEST_F(StreamIOTest, TheJobsTrayIsWrittenIntoSpooledPagesToo) {
    const StreamOptions stream = streamOf(2);
    OpenDriver *filter = start(uri, "", makeStream(stream).substr(identifierSize));
    ASSERT_TRUE(filter->status->checkStatus());
    filter->settings = {
        .jobName = "@letters (2)", .copies = 1, .duplex = true, .longEdge = true, .sidesImaged = 2};
    ASSERT_TRUE(filter->spoolPages());
    ASSERT_EQ(filter->paths.size(), 2U);
    for (const std::string &path : filter->paths) {
        EXPECT_EQ(readFile(path).substr(9, 2), "\x03\x16") << "tray 3, and the media in tray 2";
    }
    filter->cleanupSpoolFiles();
}

TEST_F(StreamIOTest, AnOrdinaryNameLeavesThePriorityTrayAlone) {
    OpenDriver *filter = startFile();
    filter->settings.jobName = "@letters (2)";
    log.clear();
    EXPECT_TRUE(filter->isSDCJob());
    EXPECT_EQ(filter->settings.priorityTray, 2U);
    EXPECT_THAT(log.messages(), ElementsAre("DriverFilter: isSDCJob - priorityTray = 2"));
    filter->settings.jobName = "letters";
    EXPECT_FALSE(filter->isSDCJob());
    filter->settings.jobName = std::nullopt;
    EXPECT_FALSE(filter->isSDCJob());
    EXPECT_EQ(filter->settings.priorityTray, 2U);
}

// Spooling and unspooling, beyond what a job without a channel reaches

TEST_F(DriverFilterTest, AnOldSystemsRendererRepeatsPageAfterPage) {
    const StreamOptions stream = streamOf(2, 2, CopyOrder::uncollated);
    for (const bool fails : {false, true}) {
        OpenDriver *filter = startFile("", makeStream(stream).substr(identifierSize));
        filter->settings = {.copies = 2, .duplex = true, .longEdge = true, .sidesImaged = 4};
        platform.fakeSystemVersion = fails ? 0x1040 : 0x1039;
        platform.systemVersionError = fails ? -50 : 0;
        log.clear();
        EXPECT_TRUE(filter->spoolPages());
        EXPECT_THAT(filter->paths, ElementsAre(filter->origPaths[0], filter->origPaths[2]));
        EXPECT_THAT(log.messages(),
                    testing::IsSupersetOf({"DriverFilter spoolPages: copying path at index 0",
                                           "DriverFilter spoolPages: copying path at index 2"}));
        EXPECT_THAT(log.messages(),
                    Contains("ASSERT: Gestalt(gestaltSystemVersion) failed -50").Times(fails ? 1 : 0));
        filter->cleanupSpoolFiles();
        EXPECT_THAT(test::namesIn("/tmp/spool"), IsEmpty());
        EXPECT_THAT(filter->origPaths, IsEmpty());
        EXPECT_THAT(filter->paths, IsEmpty());
        driver.reset();
    }
}

TEST_F(DriverFilterTest, MoreSidesThanPagesAreLogged) {
    // The spooler itself lowers the sides first.
    OpenDriver *filter = startFile();
    filter->settings = {.copies = 1, .sidesImaged = 9};
    filter->origPaths = {"/tmp/none"};
    filter->pageCount = 1;
    log.clear();
    filter->selectPagesOfOneCopy();
    EXPECT_THAT(
        log.messages(),
        ElementsAre(
            "DriverFilter spoolPages: sidesImaged / copies > pageCount",
            "DriverFilter spoolPages: copies: 1, sidesImaged: 9, origPaths: 1, pathCount: 1, collate: NO, "
            "hasGDIBlankPage: NO",
            "DriverFilter spoolPages: copying path at index 0"));
    filter->cleanupSpoolFiles();
}

TEST_F(DriverFilterTest, ADiscardedBlankPageIsLogged) {
    // Three sides a copy, but in pairs: four pages are taken, the blank one among them.
    OpenDriver *filter = startFile("", makeStream(streamOf(4, 2, CopyOrder::pairs)).substr(identifierSize));
    filter->settings = {.copies = 2, .duplex = true, .longEdge = true, .sidesImaged = 6};
    log.clear();
    EXPECT_TRUE(filter->spoolPages());
    EXPECT_EQ(filter->paths.size(), 4U);
    EXPECT_THAT(log.messages(),
                Contains("DriverFilter spoolPages: filter supplied a blank page, but we are discarding it"));
    filter->cleanupSpoolFiles();
}

TEST_F(DriverFilterTest, IncludesABlankPageInAnOddCopyForAStackTurnedByHandOrForPaperWithAFront) {
    for (const bool unit : {false, true}) {
        printer.duplexUnit = unit;
        for (const std::string paperType :
             {"", "Plain", "Letterhead", "Preprinted", "Prepunched", "letterhead"}) {
            OpenDriver *filter = start(uri, paperType.empty() ? "" : "PaperType=" + paperType);
            ASSERT_TRUE(filter->status->checkStatus());
            filter->paths = {"a", "b"};
            EXPECT_FALSE(filter->includeBlankPage());
            filter->paths = {"a", "b", "c"};
            const bool hasFront =
                paperType == "Letterhead" || paperType == "Preprinted" || paperType == "Prepunched";
            EXPECT_EQ(filter->includeBlankPage(), !unit || hasFront) << unit << ' ' << paperType;
            filter->paths.clear();
            driver.reset();
        }
    }
}

TEST_F(DriverFilterTest, ReorderingNeverFailsAndLogsWhatItLeavesAlone) {
    OpenDriver *filter = startFile();

    struct Case {
        std::vector<std::string> paths;
        std::string order;
        std::vector<std::string> reordered;
        std::string message;
    };

    const std::vector<Case> cases = {
        {{"1", "2", "3", "4", "5"},
         "642135",
         {"1", "2", "3", "4", "5"},
         "DriverFilter duplex: odd number of pages submitted: 5"},
        {{}, "642135", {}, "DriverFilter duplex: Duplexing 642135"},
        {{"1", "2"}, "12", {"1", "2"}, "DriverFilter duplex: duplexing order not specified"},
        {{"1", "2", "3", "4", "5", "6"},
         "642135",
         {"6", "4", "2", "1", "3", "5"},
         "DriverFilter duplex: Duplexing 642135"},
        {{"1", "2", "3", "4", "5", "6"},
         "246135",
         {"2", "4", "6", "1", "3", "5"},
         "DriverFilter duplex: Duplexing 246135"},
        {{"1", "2", "3", "4", "5", "6"},
         "214365",
         {"2", "1", "4", "3", "6", "5"},
         "DriverFilter duplex: Duplexing 214365"},
    };
    for (const Case &one : cases) {
        log.clear();
        filter->paths = one.paths;
        EXPECT_TRUE(filter->duplex(one.order));
        EXPECT_EQ(filter->paths, one.reordered);
        std::vector<std::string> expected = {one.message};
        for (std::size_t i = 0; i < one.reordered.size(); ++i) {
            expected.push_back("DriverFilter duplex: path " + std::to_string(i) + " = " + one.reordered[i]);
        }
        EXPECT_EQ(log.messages(), expected);
    }
    filter->paths.clear();
}

TEST_F(DriverFilterTest, CollatedOneSidedCopiesAreSentInTheirOrder) {
    const StreamOptions stream = streamOf(2);
    OpenDriver *filter = startFile("", makeStream(stream).substr(identifierSize));
    filter->settings = {.copies = 1, .duplex = true, .longEdge = true, .sidesImaged = 2};
    ASSERT_TRUE(filter->spoolPages());
    filter->settings = {.copies = 2, .collate = true};
    output.clear();
    log.clear();
    EXPECT_TRUE(filter->unspoolPages());
    EXPECT_TRUE(output.written() == printed(stream, 0, "1 2 1 2"));
    EXPECT_THAT(log.messages(), Contains("DriverFilter unspoolPages (collated) 1: sending path " +
                                         filter->paths[0] + ", flags: 0")
                                    .Times(2));
    filter->paths[1] = "/tmp/none";
    EXPECT_FALSE(filter->unspoolPages());
    EXPECT_THAT(log.messages(),
                Contains("ASSERT: DriverFilter unspoolPages (collated): copyPageFromPath failed on index 1")
                    .Times(2));
    filter->cleanupSpoolFiles();
}

TEST_F(DriverFilterTest, FailedPagesAreLoggedUnderTheNameOfTheirBranch) {
    struct Case {
        bool collate;
        bool unit;
        std::string message;
    };

    const std::vector<Case> cases = {
        {false, false, "(not-collated)"},
        {false, true, "(uncollated)"},
        {true, false, "(collated duplex)"},
        {true, true, "(collated)"},
    };
    for (const Case &one : cases) {
        printer = {};
        printer.duplexUnit = one.unit;
        OpenDriver *filter = start(uri);
        ASSERT_TRUE(filter->status->checkStatus());
        filter->settings = {.copies = 1, .collate = one.collate, .duplex = true};
        filter->paths = {"/tmp/none", "/tmp/none"};
        log.clear();
        EXPECT_FALSE(filter->unspoolPages());
        EXPECT_THAT(log.messages(), Contains("ASSERT: DriverFilter unspoolPages " + one.message +
                                             ": copyPageFromPath failed on index 0"));
        EXPECT_THAT(log.messages(), Contains("ASSERT: DriverFilter unspoolPages " + one.message +
                                             ": copyPageFromPath failed on index 1"));
        filter->paths.clear();
        driver.reset();
    }
}

TEST_F(DriverFilterTest, AfterAFailedPageOfACancelledJobOverTheChannelComesTheEndMark) {
    const std::string failed =
        "ASSERT: DriverFilter unspoolPages (collated duplex): copyPageFromPath failed on index ";
    for (const bool cancelled : {false, true}) {
        for (const bool overChannel : {true, false}) {
            gSigTerm = 0;
            OpenDriver *filter = overChannel ? start(uri) : startFile();
            filter->settings = {.copies = 3, .collate = true, .duplex = true};
            filter->paths = {"/tmp/none", "/tmp/none", "/tmp/none"};
            log.clear();
            received.clear();
            gSigTerm = cancelled ? 1 : 0;
            EXPECT_FALSE(filter->unspoolPages());
            const std::vector<std::string> messages = log.messages();
            const auto failures = std::count_if(messages.begin(), messages.end(), [&](const auto &message) {
                return message.starts_with(failed);
            });
            EXPECT_EQ(failures, cancelled && overChannel ? 1 : 3 * 3);
            EXPECT_THAT(messages, Contains("DriverFilter unspoolPages: Sending EOJ"));
            if (overChannel) {
                EXPECT_THAT(received, testing::EndsWith("JIDG"));
            }
            filter->paths.clear();
            driver.reset();
        }
    }
}

TEST_F(DriverFilterTest, ACancelledJobGoesOnWithPagesThatDoNotFail) {
    const StreamOptions stream = streamOf(4);
    OpenDriver *filter = start(uri, "", makeStream(stream).substr(identifierSize));
    ASSERT_TRUE(filter->status->checkHeaderSize(0, 0, false));
    filter->settings = {.copies = 1, .duplex = true, .longEdge = true, .sidesImaged = 4};
    ASSERT_TRUE(filter->spoolPages());
    gSigTerm = 1;
    EXPECT_TRUE(filter->unspoolPages());
    EXPECT_THAT(log.messages(), testing::Not(Contains(testing::HasSubstr("copyPageFromPath failed"))));
    filter->cleanupSpoolFiles();
}

TEST_F(DriverFilterTest, FailedHeadersDoNotKeepThePagesBackAndCountOnlyWithoutPages) {
    const StreamOptions stream = streamOf(2);
    for (const bool withPages : {true, false}) {
        gSigTerm = 0;
        platform.fakeClock.sleeps.clear();
        OpenDriver *filter = start(uri, "", makeStream(stream).substr(identifierSize));
        ASSERT_TRUE(filter->status->checkHeaderSize(0, 0, false));
        filter->settings = {.copies = 1, .duplex = true, .longEdge = true, .sidesImaged = 2};
        ASSERT_TRUE(filter->spoolPages());
        if (!withPages) {
            filter->paths.clear();
        }
        received.clear();
        center().failsPosts = true;
        platform.fakeClock.afterSleep = [this] {
            center().failsPosts = false;
            gSigTerm = 1;
        };
        EXPECT_EQ(filter->unspoolPages(), withPages);
        const std::string pages = makePage(stream, 1) + [&] {
            std::string paused = makePage(stream, 2);
            paused[33] = 0x10;
            return paused;
        }();
        EXPECT_TRUE(received == (withPages ? pages : "") + "JIDG");
        filter->cleanupSpoolFiles();
        driver.reset();
    }
}

// Whole jobs over the channel

TEST_F(DriverFilterTest, AJobOverTheChannelGoesStepByStep) {
    const StreamOptions stream = streamOf(1);
    platform.fakeBundle.infoDictionary["CUPSFileHeader"] = "expected";
    OpenDriver *filter = start(uri, "", makeStream(stream));
    ASSERT_NE(filter, nullptr);
    log.clear();
    errors.clear();
    EXPECT_TRUE(filter->run());
    EXPECT_EQ(filter->inputMemory.dataBuffer, nullptr);
    driver.reset();

    EXPECT_TRUE(received == resetRecord + printed(stream, 0, "1"));
    EXPECT_EQ(output.written(), "");
    EXPECT_EQ(errors.written(), "INFO: Ready\nINFO: Ready\n");
    EXPECT_THAT(platform.fakeClock.sleeps, ElementsAre(2s));
    EXPECT_EQ(center().deliveryWaits, 1);
    // Announcement; reset; the port wait's and the memory check's readings; two file headers; the page header
    // and two bands with their data; the end mark; goodbye.
    EXPECT_THAT(postedObjects(), ElementsAre("fronted-alive", "writePipe", "readPipe", "readPipe",
                                             "writePipe", "writePipe", "writePipe", "writePipe", "writePipe",
                                             "writePipe", "writePipe", "writePipe", "frontend-byebye"));
    for (const auto &post : center().posts) {
        EXPECT_EQ(post.name, uri + ".backend");
    }

    std::vector<std::string> steps;
    for (const std::string &message : log.messages()) {
        if (message.starts_with("DriverFilter") || message.starts_with("ASSERT") ||
            message.starts_with("expected")) {
            steps.push_back(message);
        }
    }
    EXPECT_THAT(steps,
                ElementsAre("DriverFilter run: ", "DriverFilter run: setting reverse mode",
                            "DriverFilter run: Waiting for port", "DriverFilter run: Waiting for port (0)",
                            "DriverFilter checkHeaderSize: refreshing memory values",
                            "expectedUUID: expected", "DriverFilter spoolPages Reading file headers",
                            "DriverFilter sendPages: Sending file headers",
                            "DriverFilter copyPageFrom: done with page",
                            "DriverFilter copyPageFrom: eoj at tag: 0", "DriverFilter sendPages: Sending EOJ",
                            "DriverFilter run: exiting with result 1", "DriverFilter dealloc: "));
}

TEST_F(DriverFilterTest, ADuplexUnitGetsItsOrderWhateverTheConfigurationSays) {
    struct Case {
        bool collate;
        std::string pages;
        std::string sending;
    };

    platform.fakeBundle.infoDictionary = {
        {"VeltrinDuplexOrder", "642135"}, {"VeltrinManualDuplex", "true"}, {"VeltrinDuplexBypass", "true"}};
    printer.duplexUnit = true;
    for (const Case &one : {Case{false, "2(12) 1(4) 2(12) 1(4) 4(12) 3(4) 4(12) 3(4)", "(uncollated) 1"},
                            Case{true, "2(12) 1(4) 4(12) 3(4) 2(12) 1(4) 4(12) 3(4)", "(collated) 1"}}) {
        const StreamOptions stream = streamOf(4, 2, one.collate ? CopyOrder::collated : CopyOrder::pairs);
        received.clear();
        OpenDriver *filter = start(
            uri, JobOptions{.copies = 2, .collate = one.collate, .duplexing = 2, .sidesImaged = 8}.argument(),
            makeStream(stream));
        log.clear();
        EXPECT_TRUE(filter->run());
        EXPECT_TRUE(received == resetRecord + printed(stream, 0x0200, one.pages)) << one.pages;
        EXPECT_THAT(log.messages(), Contains("DriverFilter duplex: Duplexing 214365"));
        EXPECT_THAT(log.messages(),
                    Contains(testing::MatchesRegex("DriverFilter unspoolPages \\(" +
                                                   one.sending.substr(1, one.sending.find(')') - 1) +
                                                   "\\) 1: sending path .*, flags: c")));
        EXPECT_THAT(test::namesIn("/tmp/spool"), IsEmpty());
        driver.reset();
    }
}

TEST_F(DriverFilterTest, TheOrderKeyIsLookedUpEvenForADuplexUnit) {
    printer.duplexUnit = true;
    OpenDriver *filter =
        start(uri, JobOptions{.duplexing = 2, .sidesImaged = 2}.argument(), makeStream(streamOf(2)));
    EXPECT_TRUE(filter->run());
    EXPECT_THAT(log.messages(),
                testing::IsSupersetOf({"ASSERT: CUPSFilter stringForPPDAttr: failed to get value for "
                                       "PPD attr VeltrinDuplexOrder",
                                       "DriverFilter duplex: Duplexing 214365"}));
}

TEST_F(DriverFilterTest, KeysAreLookedUpOnceForEveryTwoSidedJobWhetherTheyMatterOrNot) {
    printer.duplexUnit = true;
    for (const std::uint32_t pages : {2U, 1U}) {
        OpenDriver *filter =
            start(uri, JobOptions{.duplexing = 2, .sidesImaged = 2}.argument(), makeStream(streamOf(pages)));
        log.clear();
        EXPECT_TRUE(filter->run());
        const std::string missing = "ASSERT: CUPSFilter stringForPPDAttr: failed to get value for PPD attr ";
        EXPECT_THAT(log.messages(), Contains(missing + "VeltrinDuplexBypass").Times(1));
        // A job of one page has become one-sided.
        EXPECT_THAT(log.messages(), Contains(missing + "VeltrinManualDuplex").Times(pages == 2 ? 1 : 0));
        driver.reset();
    }
}

TEST_F(DriverFilterTest, AOnePageJobForADuplexUnitIsAFirstSide) {
    printer.duplexUnit = true;
    OpenDriver *filter = start(uri, JobOptions{.copies = 3, .duplexing = 2, .sidesImaged = 3}.argument(),
                               makeStream(streamOf(1)));
    EXPECT_TRUE(filter->run());
    EXPECT_TRUE(received == resetRecord + printed(streamOf(1), 0, "1(12)"));
}

TEST_F(DriverFilterTest, WaitsForThePortAsLongAsThePrinterTakes) {
    printer.port = 4;
    platform.fakeClock.afterSleep = [this] { printer.port = platform.fakeClock.sleeps.size() >= 3 ? 0 : 4; };
    OpenDriver *filter = start(uri, "", makeStream(streamOf(1)));
    log.clear();
    EXPECT_TRUE(filter->run());
    // The port is read once more after the sleep, from the record of the pass.
    EXPECT_THAT(log.messages(), Contains("DriverFilter run: Waiting for port").Times(4));
    EXPECT_THAT(log.messages(), Contains("DriverFilter run: Waiting for port (4)").Times(3));
    EXPECT_THAT(log.messages(), Contains("DriverFilter run: Waiting for port (0)").Times(1));
    EXPECT_THAT(platform.fakeClock.sleeps, ElementsAre(2s, 2s, 2s, 2s));
}

TEST_F(DriverFilterTest, TheLastPassOfTheWaitForThePortDecides) {
    for (const bool lastPassFails : {false, true}) {
        const auto setPass = [&](bool last) {
            printer.port = last ? 0 : 4;
            // An error without a text: the reading fails at once.
            printer.status = last == lastPassFails ? 54 : 0;
            printer.sub1 = 9;
        };
        setPass(false);
        platform.fakeClock.afterSleep = [&] { setPass(true); };
        received.clear();
        OpenDriver *filter = start(uri, "", makeStream(streamOf(1)));
        log.clear();
        EXPECT_EQ(filter->run(), !lastPassFails);
        EXPECT_THAT(log.messages(), Contains("DriverFilter run: Waiting for port").Times(2));
        EXPECT_THAT(log.messages(), Contains("ASSERT: checkStatus error").Times(1));
        EXPECT_TRUE(received ==
                    resetRecord + (lastPassFails ? cancelRecord() : printed(streamOf(1), 0, "1")));
        driver.reset();
    }
}

TEST_F(DriverFilterTest, AFailedStatusReadingInThePortWaitCancelsTheJobWithoutARecord) {
    answer = [] {};
    cancelAfterSleeps(1);
    OpenDriver *filter = start(uri, "", makeStream(streamOf(1)));
    log.clear();
    EXPECT_FALSE(filter->run());
    EXPECT_THAT(log.messages(), testing::IsSupersetOf({"ASSERT: DriverFilter checkStatus: readData failed",
                                                       "ASSERT: checkStatus error",
                                                       "DriverFilter run: Waiting for port (0)"}));
    EXPECT_THAT(log.messages(), Not(Contains("ASSERT: checkHeaderSize error")));
    EXPECT_TRUE(received == resetRecord + cancelRecord());
}

TEST_F(DriverFilterTest, AFailedMemoryCheckCancelsTheJob) {
    printer.headerMemory = 1024;
    cancelAfterSleeps(2); // the port wait's sleep, then the memory wait's
    OpenDriver *filter = start(uri, "", makeStream(streamOf(1)));
    EXPECT_FALSE(filter->run());
    EXPECT_THAT(log.messages(), Contains("ASSERT: checkHeaderSize error"));
    EXPECT_TRUE(received == resetRecord + cancelRecord());
}

TEST_F(DriverFilterTest, AResetThatCannotBeSentCancelsTheJob) {
    OpenDriver *filter = start(uri, "", makeStream(streamOf(1)));
    center().failsPosts = true;
    cancelAfterSleeps(1);
    EXPECT_FALSE(filter->run());
    EXPECT_THAT(log.messages(), Contains("ASSERT: send REVERSE_DATA_RESET command error"));
    EXPECT_EQ(received, "");
}

TEST_F(DriverFilterTest, ABrokenStreamCancelsTheJobOverTheChannel) {
    const std::string whole = makeStream(streamOf(2));
    OpenDriver *filter = start(uri, "", whole.substr(0, whole.size() - 4));
    EXPECT_FALSE(filter->run());
    EXPECT_TRUE(received == resetRecord + printed(streamOf(2), 0, "1 2") + cancelRecord());
    EXPECT_EQ(output.written(), "");
}

TEST_F(DriverFilterTest, AJobIsNotPrintedWhileItsBlocksAreUndelivered) {
    OpenDriver *filter = start(uri, "", makeStream(streamOf(1)));
    center().isDelivered = false;
    EXPECT_FALSE(filter->run());
    EXPECT_EQ(center().deliveryWaits, 1);
    EXPECT_TRUE(received.ends_with("JIDG" + cancelRecord()));
}

TEST_F(DriverFilterTest, SpoolFilesAreGoneBeforeTheEndOfTheJobIsWaitedFor) {
    OpenDriver *filter =
        start(uri, JobOptions{.duplexing = 2, .sidesImaged = 2}.argument(), makeStream(streamOf(2)));
    std::vector<std::string> waits;
    const auto note = [&waits](const std::string &wait) {
        waits.push_back(wait + ": " + std::to_string(test::namesIn("/tmp/spool").size()) + " files");
    };
    center().afterPost = [&, given = center().afterPost](const test::FakeNotificationCenter::Post &post) {
        given(post);
        if (post.data && textOf(*post.data) == "JIDG") {
            note("end mark");
        }
    };
    center().beforeDeliveryWait = [&] { note("delivery"); };
    filter->acknowledged = [&] {
        note("acknowledgement");
        return true;
    };
    EXPECT_TRUE(filter->run());
    EXPECT_THAT(waits, ElementsAre("end mark: 2 files", "delivery: 0 files", "acknowledgement: 0 files"));
}

TEST_F(DriverFilterTest, SpoolFilesAreGoneBeforeTheCancelRecordIsSent) {
    const std::string whole = makeStream(streamOf(2));
    OpenDriver *filter = start(uri, JobOptions{.duplexing = 2, .sidesImaged = 2}.argument(),
                               whole.substr(0, whole.size() - 4));
    std::vector<std::string> files = {"no cancel record"};
    center().afterPost = [&, given = center().afterPost](const test::FakeNotificationCenter::Post &post) {
        given(post);
        if (post.data && textOf(*post.data) == cancelRecord()) {
            files = test::namesIn("/tmp/spool");
        }
    };
    log.clear();
    EXPECT_FALSE(filter->run());
    EXPECT_THAT(log.messages(), Contains(testing::HasSubstr("Copied page 2 to file")));
    EXPECT_THAT(files, IsEmpty());
}

TEST_F(DriverFilterTest, AnEndMarkThatCannotBeSentFailsTheJob) {
    struct Case {
        std::string options;
        std::string method;
    };

    std::size_t pages = 0;
    center().afterPost = [this, &pages, given = center().afterPost](const auto &post) {
        given(post);
        const bool isLastBand = post.data && post.data->size() == 32 && (*post.data)[7] == std::byte{2};
        pages += isLastBand ? 1 : 0;
        center().failsPosts = pages == 2 && post.data && !isLastBand;
    };
    for (const Case &one : {Case{"", "sendPages"},
                            Case{JobOptions{.duplexing = 2, .sidesImaged = 2}.argument(), "unspoolPages"}}) {
        gSigTerm = 0;
        platform.fakeClock.sleeps.clear();
        platform.fakeClock.afterSleep = [this] {
            if (center().failsPosts) {
                center().failsPosts = false;
                gSigTerm = 1;
            }
        };
        received.clear();
        pages = 0;
        center().failsPosts = false;
        OpenDriver *filter = start(uri, one.options, makeStream(streamOf(2)));
        log.clear();
        EXPECT_FALSE(filter->run());
        EXPECT_THAT(log.messages(),
                    testing::IsSupersetOf({"ASSERT: DriverFilter " + one.method + ": failed to send EOJ",
                                           "ASSERT: " + one.method + " error"}));
        EXPECT_TRUE(received.ends_with(cancelRecord()));
        EXPECT_EQ(received.find("JIDG"), std::string::npos);
        driver.reset();
    }
}

TEST_F(DriverFilterTest, WaitsForTheEndOfTheJobToBeAcknowledgedUnlessCancelled) {
    struct Case {
        int askings;                // until it is acknowledged
        std::size_t cancelledAfter; // sleeps
        std::vector<std::chrono::microseconds> sleeps;
    };

    constexpr int never = 1000;
    for (const Case &one :
         {Case{1, 99, {}}, Case{3, 99, {1s, 1s}}, Case{never, 2, {1s, 1s}}, Case{never, 0, {}}}) {
        gSigTerm = 0;
        platform.fakeClock.afterSleep = [] {};
        OpenDriver *filter = start(uri, "", makeStream(streamOf(1)));
        int asked = 0;
        filter->acknowledged = [&] {
            if (++asked == 1) {
                platform.fakeClock.sleeps.clear();
                cancelAfterSleeps(one.cancelledAfter);
                gSigTerm = one.cancelledAfter == 0 ? 1 : 0;
            }
            return asked >= one.askings;
        };
        EXPECT_TRUE(filter->run());
        EXPECT_EQ(platform.fakeClock.sleeps, one.sleeps);
        driver.reset();
    }
}

TEST_F(DriverFilterTest, SigtermAtTheEndOfAJobLeavesItPrinted) {
    OpenDriver *filter = start(uri, "", makeStream(streamOf(1)));
    center().afterPost = [given = center().afterPost](const test::FakeNotificationCenter::Post &post) {
        given(post);
        if (post.data && textOf(*post.data) == "JIDG") {
            gSigTerm = 1;
        }
    };
    EXPECT_TRUE(filter->run());
    EXPECT_TRUE(received.ends_with("JIDG"));
}

TEST_F(DriverFilterTest, WithoutABackendThereIsNoFilter) {
    backendPresent = false;
    EXPECT_EQ(start(uri), nullptr);
    EXPECT_EQ(std::count(center().turns.begin(), center().turns.end(), std::chrono::microseconds(300ms)),
              100);
    EXPECT_THAT(messagesBetween("DriverFilter init: failed to allocate IPC",
                                "CUPSFilter initWithArgc:argv exiting with result: 0"),
                ElementsAre("DriverFilter init: failed to allocate IPC", "DriverFilter dealloc: ",
                            "ASSERT: Bad self", "CUPSFilter initWithArgc:argv exiting with result: 0"));
    EXPECT_THAT(log.messages(), Contains("DriverFilter init: allocating IPC for URI: " + uri));
}

TEST_F(DriverFilterTest, AUSBPrintersMarkerFileExistsDuringTheJobAlone) {
    const char *marker = "/tmp/Sem_File00001";

    struct Case {
        std::string uri;
        bool exists;
    };

    for (const Case &one : {Case{"usb://Morvex/LX%20410N?serial=1", true}, Case{uri, false},
                            Case{"file:///dev/null", false}, Case{"USB://Morvex", false}}) {
        umask(077);
        ASSERT_NE(start(one.uri), nullptr);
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

TEST_F(DriverFilterTest, AUSBPrintersMarkerFileIsThereFromTheChannelsFirstWordToItsLast) {
    std::vector<std::string> steps;
    center().trace = [&steps](const std::string &step) {
        if (!step.starts_with("turn")) {
            steps.push_back(step.substr(0, step.find(' ')) + step.substr(step.rfind(' ')) +
                            (std::filesystem::exists("/tmp/Sem_File00001") ? ", marked" : ""));
        }
    };
    ASSERT_NE(start("usb://Morvex/LX"), nullptr);
    driver.reset();
    EXPECT_THAT(steps, ElementsAre("observe usb://Morvex/LX.frontend, marked", "post fronted-alive, marked",
                                   "post frontend-byebye, marked", "stop observing, marked"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/Sem_File00001"));
}

TEST_F(DriverFilterTest, LeavesNoDescriptorOpen) {
    const std::vector<std::string> before = test::namesIn("/proc/self/fd");
    for (const char *deviceURI : {"usb://Morvex/LX", "file:///dev/null"}) {
        OpenDriver *filter = start(deviceURI, JobOptions{.duplexing = 2, .sidesImaged = 2}.argument(),
                                   makeStream(streamOf(2)));
        ASSERT_NE(filter, nullptr);
        EXPECT_TRUE(filter->run());
        driver.reset();
        log.clear();
        EXPECT_EQ(test::namesIn("/proc/self/fd"), before);
    }
}

TEST_F(DriverFilterTest, WithoutRoomForItsFirstBufferThereIsNoFilter) {
    refusedSize = mebibyte;
    OpenDriver *filter = start(uri);
    refusedSize = 0;
    EXPECT_EQ(filter, nullptr);
    EXPECT_THAT(postedObjects(), ElementsAre("fronted-alive", "frontend-byebye"));
    // Nobody says why.
    EXPECT_THAT(messagesBetween("FrontendIPC::handleNotification:backend-alive", "DriverFilter dealloc: "),
                ElementsAre("FrontendIPC::handleNotification:backend-alive", "DriverFilter dealloc: "));
    EXPECT_THAT(log.messages(), Contains("ASSERT: Bad self"));
}

TEST_F(DriverFilterTest, AMarkerFileThatCannotBeOpenedIsPassedOver) {
    writeFile("/tmp/victim", "precious");
    std::filesystem::create_symlink("/tmp/victim", "/tmp/Sem_File00001");
    EXPECT_NE(start("usb://Morvex/LX"), nullptr);
    EXPECT_EQ(readFile("/tmp/victim"), "precious");
    driver.reset();
    EXPECT_EQ(readFile("/tmp/victim"), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink("/tmp/Sem_File00001"));
}

TEST_F(DriverFilterTest, ShowsTheSchemeOfTheURIAndNothingElseOfIt) {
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

TEST_F(DriverFilterTest, OffersTheChannelFiveRetries) {
    EXPECT_EQ(startFile()->readRetryCount(), 5);
}

} // namespace
} // namespace veltrin
