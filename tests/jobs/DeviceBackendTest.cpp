// The backend for devices at the other end of the channel from the filter.

#include "platform/SchedulerJob.h"
#include "platform/linux/NotificationPath.h"
#include "tests/jobs/DeviceFixture.h"
#include "tests/support/BusClient.h"
#include "tests/support/BytesAre.h"
#include "tests/support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace veltrin {
namespace {

using test::BusClient;
using test::Bytes;
using test::BytesAre;
using test::linesOf;
using test::printed;
using test::ProcessResult;
using test::readFile;
using test::resetRecord;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

using DeviceBackend = test::DeviceFixture;

// ---- A job

TEST_F(DeviceBackend, StartsCupssBackendAndHandsItTheJob) {
    StreamOptions options;
    options.pages = 3;
    startBackend("//user:secret@printer");
    startFilter({.stream = makeStream(options)});
    const ProcessResult result = finishFilter();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_THAT(statusLines(result), ElementsAre("INFO: Ready"));
    EXPECT_EQ(finishBackend().exitStatus, 0);
    EXPECT_THAT(Bytes(printedByDevice()), BytesAre(resetRecord() + printed(options, 0, "1 2 3")));
    EXPECT_THAT(readFile("/tmp/device/start"),
                StartsWith("test://printer\n" + arguments + "test://user:secret@printer\n" +
                           "side channel: closed\n"));
}

class DeviceBackendWithBlocks : public DeviceBackend, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(DeviceBackendWithBlocks, TakesATwoSidedJobOfLargeBlocks) {
    startBackend();
    const std::string expected = printTwoSidedJob(GetParam());
    EXPECT_THAT(Bytes(printedByDevice()), BytesAre(expected));
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeviceBackendWithBlocks, testing::Values(65'535, 65'536, 300'000),
                         testing::PrintToStringParamName());

TEST_F(DeviceBackend, TakesTheDocumentsOfAJobOneAfterTheOther) {
    startBackend();
    for (int document = 0; document < 2; ++document) {
        startFilter();
        EXPECT_EQ(finishFilter().exitStatus, 0);
    }
    EXPECT_EQ(finishBackend().exitStatus, 0);
    const std::string document = resetRecord() + printed(StreamOptions(), 0, "1");
    EXPECT_THAT(Bytes(printedByDevice()), BytesAre(document + document));
}

/// Whatever this backend was started with itself, its child gets what the scheduler gives to a backend.
TEST_F(DeviceBackend, StartsCupssBackendLikeTheScheduler) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"3<>/tmp/device/back 4>/tmp/device/side", "0 1 2 3 4 "},
        {"4>/tmp/device/side 5</dev/null 9</dev/null", "0 1 2 3 4 "},
        {"3<&- 4<&- 7</dev/null", "0 1 2 3 "},
    };
    uri = "veltrin:test:";
    for (const auto &[descriptors, inChild] : table) {
        test::writeFile("/tmp/device/side", "");
        test::Command command = backendCommand();
        const std::vector<std::string> job(command.arguments.begin() + 1, command.arguments.end());
        command.arguments = {"sh", "-c",
                             "exec env --ignore-signal=INT,TERM,PIPE,CHLD --block-signal=INT,TERM,USR1 "
                             "\"$0\" \"$@\" " +
                                 descriptors,
                             command.program};
        command.arguments.insert(command.arguments.end(), job.begin(), job.end());
        command.program = "/bin/sh";
        printer.emplace(command);
        ASSERT_TRUE(says(*printer, "DEBUG: listening\n")) << printer->errors();
        startFilter();
        EXPECT_EQ(finishFilter().exitStatus, 0);
        EXPECT_EQ(finishBackend().exitStatus, 0);
        EXPECT_EQ(readFile("/tmp/device/descriptors"), inChild) << descriptors;
        EXPECT_EQ(readFile("/tmp/device/signals"), "blocked: \nignored: \n");
        const bool hasSideChannel = inChild.find('4') != std::string::npos;
        EXPECT_EQ(readFile("/tmp/device/side"), hasSideChannel ? "from the device" : "");
    }
}

TEST_F(DeviceBackend, HandsItsEnvironmentOnButForTheDeviceUri) {
    test::Command command = backendCommand("//printer");
    auto &variables = *command.environment;
    variables["DEVICE_URIS"] = "another variable";
    variables["PRINTER"] = "a = b";
    variables["EMPTY"] = "";
    uri = variables["DEVICE_URI"];
    printer.emplace(command);
    ASSERT_TRUE(says(*printer, "DEBUG: listening\n")) << printer->errors();
    startFilter();
    EXPECT_EQ(finishFilter().exitStatus, 0);
    EXPECT_EQ(finishBackend().exitStatus, 0);
    std::vector<std::string> expected;
    variables["DEVICE_URI"] = "test://printer";
    for (const auto &[name, value] : variables) {
        expected.push_back(name + "=" + value);
    }
    EXPECT_THAT(linesOf(readFile("/tmp/device/environment")), testing::UnorderedElementsAreArray(expected));
}

TEST_F(DeviceBackend, PassesTheMessagesOnLineByLine) {
    startBackend("chatty");
    startFilter();
    EXPECT_EQ(finishFilter().exitStatus, 0);
    const std::vector<std::string> lines = linesOf(finishBackend().errors);
    EXPECT_THAT(lines, Contains("STATE: +connecting-to-device"));
    EXPECT_THAT(lines, Contains("INFO: Connected."));
    EXPECT_THAT(lines, Contains("PAGE: 1 1"));
    EXPECT_THAT(lines, Contains("ATTR: a=b"));
    EXPECT_THAT(lines, Contains("ATTR: marker-levels=80,80,80,80"));
    EXPECT_THAT(lines, Not(Contains("ATTR: marker-levels=1,2,3"))) << "the record says it";
    EXPECT_THAT(lines, Contains("STATE: +cups-waiting-for-job-completed"));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("media-empty-warning")))) << "likewise";
    EXPECT_THAT(lines, Not(Contains("STATE: -toner-low-report")));
    EXPECT_EQ(lines.back(), "DEBUG: and the rest");
}

TEST_F(DeviceBackend, HearsWhatTheDeviceSaysLast) {
    test::writeFile("/tmp/device/last words", "INFO: Printed.\nDEBUG: and the rest");
    setRecord([](ReverseRecord &record) { record.bPrinterStatus = 33; });
    std::filesystem::rename("/tmp/device/record", "/tmp/device/last record");
    setRecord();
    startBackend();
    startFilter();
    EXPECT_EQ(finishFilter().exitStatus, 0);
    const std::vector<std::string> lines = linesOf(finishBackend().errors);
    EXPECT_THAT(lines, Contains("STATE: +cover-open-error"));
    EXPECT_THAT(lines, Contains("INFO: Printed."));
    EXPECT_EQ(lines.back(), "DEBUG: and the rest");
}

// ---- Status

TEST_F(DeviceBackend, FindsTheRecordsAmongWhatElseTheDeviceSays) {
    setRecord([](ReverseRecord &record) { record.bPrinterStatus = 5; });
    startBackend("torn");
    startFilter();
    const ProcessResult result = finishFilter();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_THAT(statusLines(result), ElementsAre("INFO: Power save"));
    EXPECT_EQ(finishBackend().exitStatus, 0);
}

TEST_F(DeviceBackend, TellsTheSchedulerOfPaperCoverAndToner) {
    setRecord([](ReverseRecord &record) { record.bPrinterStatus = 33; });
    startBackend();
    startFilter({.input = test::Pipe()});
    ASSERT_TRUE(says(*printer, "STATE: +cover-open-error\nSTATE: -")) << printer->errors();
    ASSERT_TRUE(says(*printer, "ATTR: marker-levels=80,80,80,80\n")) << printer->errors();
    setRecord([](ReverseRecord &record) {
        record.bPrinterStatus = 35;
        record.TonerCStatus = 79;
    });
    ASSERT_TRUE(says(*printer, "STATE: +media-empty-error\nSTATE: -cover-open-error\n")) << printer->errors();
    ASSERT_TRUE(says(*printer, "ATTR: marker-levels=80,79,80,80\n")) << printer->errors();
    setRecord();
    ASSERT_TRUE(says(*printer, "STATE: -media-empty-error\n")) << printer->errors();
    filter->write(makeStream(StreamOptions()));
    filter->closeInput();
    EXPECT_EQ(finishFilter().exitStatus, 0);
    const ProcessResult result = finishBackend();
    EXPECT_EQ(result.exitStatus, 0);
    const auto timesOf = [lines = linesOf(result.errors)](const std::string &beginning) {
        return std::count_if(lines.begin(), lines.end(),
                             [&beginning](const std::string &line) { return line.starts_with(beginning); });
    };
    EXPECT_EQ(timesOf("ATTR: marker-names="), 1);
    EXPECT_EQ(timesOf("ATTR: marker-levels="), 3) << "when they change";
}

TEST_F(DeviceBackend, AnswersNothingWhereTheDeviceSaysNothing) {
    startBackend("silent");
    startFilter();
    awaitStatusLine("ERROR: recoverable: Unable to communicate with printer");
    printer->send(SIGTERM);
    filter->send(SIGTERM);
    EXPECT_EQ(finishFilter().exitStatus, 1);
    EXPECT_EQ(finishBackend().exitStatus, 0);
}

class DeviceBackendThatConnects : public DeviceBackend, public testing::WithParamInterface<const char *> {};

TEST_P(DeviceBackendThatConnects, KeepsTheFilterPatient) {
    startBackend(GetParam());
    startFilter();
    awaitLog("FrontendIPC readData Completed", 2); // what fails is not asked for again
    EXPECT_FALSE(hasLogged("FrontendIPC readData failed!"));
    test::writeFile(goFile, "");
    const ProcessResult result = finishFilter();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_THAT(statusLines(result), ElementsAre("INFO: Ready"));
    EXPECT_EQ(finishBackend().exitStatus, 0);
    EXPECT_THAT(Bytes(printedByDevice()), BytesAre(resetRecord() + printed(StreamOptions(), 0, "1")));
}

INSTANTIATE_TEST_SUITE_P(Signs, DeviceBackendThatConnects, testing::Values("connecting=1", "connecting=2"),
                         [](const auto &device) { return device.index == 0 ? "LikeUsb" : "LikeSocket"; });

TEST_F(DeviceBackend, LetsACancelledFilterGoThatWaitsForTheDevice) {
    startBackend("silent");
    startFilter({.input = test::Pipe()});
    awaitLog("FrontendIPC waiting data...");
    filter->send(SIGTERM);
    printer->send(SIGTERM);
    filter->closeInput();
    const ProcessResult result = finishFilter();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_FALSE(hasLogged("FrontendIPC readData failed!")) << "which takes it six seconds";
    EXPECT_EQ(finishBackend().exitStatus, 0);
    EXPECT_THAT(printedByDevice(), EndsWith(test::cancelRecord()));
}

// ---- By hand

/// A filter that does only what the test wants.
class DeviceBackendByHand : public DeviceBackend {
  protected:
    /// The pipe to a device that reads nothing takes one block of this size, and not two.
    static constexpr std::size_t blockSize = 800'000;

    void startBackendFor(const std::string &device) {
        uri = "veltrin:test:" + device;
        host.emplace(uri + ".frontend");
        startBackend(device);
        ASSERT_TRUE(host->awaitReceived(1));
        backend = sd_bus_message_get_sender(host->received.front().get());
    }

    void call(const std::string &object) {
        const std::string name = uri + ".backend";
        host->call(backend, platform::notificationPath(name), test::notificationArguments(name, object));
    }

    void send(const std::string &block) {
        const std::string name = uri + ".backend";
        host->call(backend, platform::notificationPath(name), [&](sd_bus_message *message) {
            sd_bus_message_append(message, "sv", name.c_str(), "s", "writePipe");
            sd_bus_message_open_container(message, 'a', "{sv}");
            sd_bus_message_open_container(message, 'e', "sv");
            sd_bus_message_append(message, "s", "data");
            sd_bus_message_open_container(message, 'v', "ay");
            sd_bus_message_append_array(message, 'y', block.data(), block.size());
            sd_bus_message_close_container(message);
            sd_bus_message_close_container(message);
            sd_bus_message_close_container(message);
        });
    }

    [[nodiscard]] bool awaitReplies(std::size_t count) { return host->awaitReplies(count); }

    [[nodiscard]] bool awaitReceived(std::size_t count) { return host->awaitReceived(count); }

    [[nodiscard]] std::string lastObject() const {
        sd_bus_message *message = host->received.back().get();
        const char *object = "";
        EXPECT_GE(sd_bus_message_rewind(message, 1), 0);
        EXPECT_GE(sd_bus_message_skip(message, "s"), 0);
        EXPECT_GT(sd_bus_message_read(message, "v", "s", &object), 0);
        return object;
    }

    std::optional<BusClient> host;
    std::string backend;
};

TEST_F(DeviceBackendByHand, AcknowledgesABlockWhenTheDeviceHasTakenIt) {
    const std::string block(blockSize, 'x');
    startBackendFor("stuck");
    send(block);
    ASSERT_TRUE(awaitReplies(1));
    for (int more = 0; more < 3; ++more) {
        send(block);
    }
    call("fronted-alive"); // is answered, so that all before it has come
    ASSERT_TRUE(awaitReceived(2));
    EXPECT_EQ(lastObject(), "backend-alive");
    ASSERT_TRUE(awaitReplies(2));
    EXPECT_THAT(host->replies, ElementsAre("", "")) << "one block and the announcement";
    test::writeFile(goFile, "");
    ASSERT_TRUE(awaitReplies(5));
    EXPECT_THAT(host->replies, testing::Each(""));
    call("frontend-byebye");
    EXPECT_EQ(finishBackend().exitStatus, 0);
    EXPECT_EQ(printedByDevice().size(), 4 * block.size());
}

TEST_F(DeviceBackendByHand, SaysHowADeviceIsThatTakesNothing) {
    startBackendFor("stuck");
    send(std::string(blockSize, 'x'));
    send(std::string(blockSize, 'x'));
    call("readPipe");
    ASSERT_TRUE(awaitReceived(2));
    EXPECT_EQ(lastObject(), "readPipe");
    EXPECT_EQ(std::count(host->replies.begin(), host->replies.end(), ""), 2) << "a block and the request";
    printer->send(SIGKILL);
}

class DeviceBackendThatDies : public DeviceBackendByHand, public testing::WithParamInterface<const char *> {};

TEST_P(DeviceBackendThatDies, FailsTheBlocksThatItDidNotTake) {
    startBackendFor(GetParam());
    for (int blocks = 0; blocks < 4; ++blocks) {
        send(std::string(blockSize, 'x'));
    }
    call("fronted-alive"); // is answered, so that all before it has come
    ASSERT_TRUE(awaitReceived(2));
    test::writeFile(goFile, "");
    ASSERT_TRUE(awaitReceived(3));
    EXPECT_EQ(lastObject(), "backend-byebye");
    ASSERT_EQ(host->replies.size(), 5U) << "they come before the goodbye";
    EXPECT_EQ(host->replies.front(), "");
    EXPECT_EQ(host->replies.back(), SD_BUS_ERROR_FAILED);
    EXPECT_EQ(finishBackend().exitStatus, 6);
}

INSTANTIATE_TEST_SUITE_P(Ways, DeviceBackendThatDies, testing::Values("stuck/exit=6", "stuck/heir"),
                         [](const auto &device) { return device.index == 0 ? "Alone" : "WithAnHeir"; });

TEST_F(DeviceBackendByHand, AnswersWithWhatADeviceSaysAfterItHasTakenEverything) {
    startBackendFor("stuck");
    send(resetRecord() + std::string(blockSize, 'x')); // a pipe takes no more
    ASSERT_TRUE(awaitReplies(1));
    send(std::string(blockSize, 'x'));
    call("readPipe");
    setRecord([](ReverseRecord &record) { record.TonerKStatus = 79; });
    ASSERT_TRUE(says(*printer, "ATTR: marker-levels=79,")) << printer->errors();
    call("fronted-alive");
    ASSERT_TRUE(awaitReceived(2));
    EXPECT_EQ(lastObject(), "backend-alive") << "no answer yet";
    test::writeFile(goFile, "");
    ASSERT_TRUE(awaitReceived(3));
    EXPECT_EQ(lastObject(), "readPipe");
    call("frontend-byebye");
    EXPECT_EQ(finishBackend().exitStatus, 0);
}

TEST_F(DeviceBackendByHand, ForgetsTheRequestOfAFilterThatHasGone) {
    startBackendFor("");
    call("readPipe");
    call("frontend-byebye");
    send(resetRecord()); // from now on the device speaks
    ASSERT_TRUE(says(*printer, "ATTR: marker-levels=")) << printer->errors();
    call("fronted-alive");
    ASSERT_TRUE(awaitReceived(2));
    EXPECT_EQ(lastObject(), "backend-alive") << "not an answer";
    call("frontend-byebye");
    EXPECT_EQ(finishBackend().exitStatus, 0);
}

TEST_F(DeviceBackendByHand, HandsOnTheLastBlocksThoughTheJobIsOver) {
    const std::string block(blockSize, 'x');
    startBackendFor("stuck");
    for (int blocks = 0; blocks < 4; ++blocks) {
        send(block);
    }
    call("frontend-byebye");
    ASSERT_TRUE(awaitReplies(2)); // to the first block and the goodbye
    printer->closeInput();
    // What the device says is looked at after the end of standard input.
    setRecord([](ReverseRecord &record) { record.TonerKStatus = 79; });
    ASSERT_TRUE(says(*printer, "ATTR: marker-levels=79,")) << printer->errors();
    test::writeFile(goFile, "");
    EXPECT_EQ(finishBackend().exitStatus, 0);
    EXPECT_EQ(printedByDevice().size(), 4 * block.size());
}

/// The filter's end closes standard input, and its goodbye is still on the way.
TEST_F(DeviceBackendByHand, WaitsForTheGoodbyeOfAFilterThatWasThereForLong) {
    startBackendFor("connecting");
    call("readPipe");
    ASSERT_TRUE(awaitReceived(2)); // after as long as the channel may be silent
    test::writeFile(goFile, "");
    send(resetRecord());
    ASSERT_TRUE(says(*printer, "ATTR: marker-levels=80,")) << printer->errors();
    printer->closeInput();
    setRecord([](ReverseRecord &record) { record.TonerKStatus = 79; });
    ASSERT_TRUE(says(*printer, "ATTR: marker-levels=79,")) << printer->errors();
    call("frontend-byebye");
    EXPECT_EQ(finishBackend().exitStatus, 0);
}

TEST_F(DeviceBackendByHand, SaysGoodbyeWhereTheDevicesBackendCannotBeStarted) {
    uri = "veltrin:nonsense:";
    host.emplace(uri + ".frontend");
    EXPECT_EQ(test::run(backendCommand()).exitStatus, platform::backendStop);
    ASSERT_TRUE(awaitReceived(1));
    EXPECT_EQ(lastObject(), "backend-byebye");
}

TEST_F(DeviceBackendByHand, DropsWhatADeviceHasNotTakenWhenTheBusIsLost) {
    const std::string block(blockSize, 'x');
    startBackendFor("stuck");
    for (int blocks = 0; blocks < 4; ++blocks) {
        send(block);
    }
    call("fronted-alive"); // is answered, so that all before it has come
    ASSERT_TRUE(awaitReceived(2));
    bus.kill();
    ASSERT_TRUE(says(*printer, "ERROR: The message bus is lost.\n")) << printer->errors();
    test::writeFile(goFile, "");
    EXPECT_EQ(finishBackend().exitStatus, 1);
    EXPECT_LT(printedByDevice().size(), 2 * block.size());
}

// ---- Ends

TEST_F(DeviceBackend, TakesACancelledJobToItsEnd) {
    startBackend();
    startFilter({.input = test::Pipe()});
    awaitLog("FrontendIPC readData Completed", 2);
    printer->send(SIGTERM); // as the scheduler does: to both at once
    filter->send(SIGTERM);
    filter->closeInput();
    EXPECT_EQ(finishFilter().exitStatus, 1);
    EXPECT_EQ(finishBackend().exitStatus, 0);
    EXPECT_THAT(printedByDevice(), EndsWith(test::cancelRecord()));
}

TEST_F(DeviceBackend, EndsWhenAJobIsCancelledThatHasNoFilterYet) {
    startBackend();
    printer->send(SIGTERM);
    EXPECT_EQ(finishBackend().exitStatus, 0);
}

TEST_F(DeviceBackend, HasTheExitStatusOfTheDevicesBackend) {
    startBackend("end=3");
    startFilter();
    EXPECT_EQ(finishFilter().exitStatus, 0);
    EXPECT_EQ(finishBackend().exitStatus, 3);
}

TEST_F(DeviceBackend, LearnsOfThatWhereTheEndsOfChildrenAreIgnored) {
    uri = "veltrin:test:end=3";
    test::Command command = backendCommand();
    command.arguments.front() = command.program;
    command.arguments.insert(command.arguments.begin(), {"env", "--ignore-signal=CHLD"});
    command.program = "/usr/bin/env";
    printer.emplace(command);
    startFilter();
    EXPECT_EQ(finishFilter().exitStatus, 0);
    EXPECT_EQ(finishBackend().exitStatus, 3);
}

TEST_F(DeviceBackend, EndsTheFilterAndTellsTheSchedulerWhenTheDevicesBackendIsGone) {
    const std::vector<std::tuple<std::string, int, std::string>> table = {
        {"exit=4", platform::backendStop, ""},
        {"exit=0", platform::backendFailed, "ERROR: The backend \"test\" ended before the job did.\n"},
        {"deaf", platform::backendFailed, "ERROR: The backend \"test\" ended before the job did.\n"},
        {"signal=9", platform::backendFailed, "ERROR: The backend \"test\" was ended by signal 9.\n"},
    };
    for (const auto &[device, status, message] : table) {
        startBackend(device + "/after=1000");
        // More than may be on its way: a whole pipe, and the blocks that wait for room in it.
        startFilter({.stream = makeStream({.pages = 4, .planeSizes = {1'000'000, 0, 0, 0}})});
        // It would tell people of it until the job is cancelled.
        EXPECT_EQ(finishFilter().exitStatus, 1) << device;
        EXPECT_FALSE(hasLogged("FrontendIPC sendData: waiting for backend alive...", 50))
            << "which takes half a minute: " << device;
        const ProcessResult result = finishBackend();
        EXPECT_EQ(result.exitStatus, status) << device;
        EXPECT_THAT(result.errors, HasSubstr(message));
        EXPECT_EQ(result.errors.find("ERROR: ") == std::string::npos, message.empty()) << result.errors;
        std::filesystem::remove("/tmp/CUPSDebug.log");
    }
}

TEST_F(DeviceBackend, WaitsForNoFilterOnABusThatIsLost) {
    startBackend("stuck/exit=4");
    startFilter({.input = test::Pipe()});
    awaitLog("FrontendIPC readData Completed", 2);
    filter->send(SIGSTOP); // so that it does not end when it is asked to
    test::writeFile(goFile, "");
    ASSERT_TRUE(says(*printer, "DEBUG: the device is gone, and so the filter is to end\n"))
        << printer->errors();
    bus.kill();
    EXPECT_EQ(finishBackend().exitStatus, platform::backendStop);
    filter->send(SIGKILL);
    finishFilter();
}

TEST_F(DeviceBackend, FailsWhenNoFilterComes) {
    startBackend();
    const ProcessResult result = finishBackend();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_THAT(result.errors, HasSubstr("ERROR: No filter has come to print. Give the queue Veltrin's PPD"));
}

TEST_F(DeviceBackend, FailsWhenTheBusIsLost) {
    startBackend();
    startFilter({.input = test::Pipe()});
    awaitLog("FrontendIPC readData Completed", 2);
    bus.kill();
    const ProcessResult result = finishBackend();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_THAT(result.errors, HasSubstr("ERROR: The message bus is lost.\n"));
    EXPECT_THAT(result.errors, Not(HasSubstr("ended before")));
    filter->send(SIGKILL);
    finishFilter();
}

// ---- Another job at the same device

TEST_F(DeviceBackend, WaitsWhileAnotherJobHasThePrinter) {
    startBackend();
    expectSecondToWait(backendCommand());
}

TEST_F(DeviceBackend, AsksForAnotherTryWhereThePrinterWasBusyAllTheTime) {
    startBackend();
    std::vector<std::pair<std::function<void(test::Process &)>, int>> table = {
        {[](test::Process &process) { process.closeInput(); }, platform::backendRetryCurrent},
        {[](test::Process &process) { process.send(SIGTERM); }, platform::backendOk},
    };
    for (const auto &[end, status] : table) {
        test::Process other(backendCommand());
        ASSERT_TRUE(says(other, "INFO: Waiting"));
        end(other);
        EXPECT_EQ(other.finish().exitStatus, status);
    }
    printer->send(SIGTERM);
    EXPECT_EQ(finishBackend().exitStatus, 0);
}

TEST_F(DeviceBackend, DoesNotHearTheFilterOfAnotherJob) {
    startBackend();
    startFilter({.id = "8"});
    ASSERT_TRUE(says(*printer, "it works for job 8, not 7")) << printer->errors();
    filter->send(SIGKILL);
    finishFilter();
    EXPECT_EQ(finishBackend().exitStatus, 1);
    EXPECT_EQ(printedByDevice(), "");
}

// ---- What it refuses

TEST_F(DeviceBackend, TakesNoPageDataBesideTheChannel) {
    startBackend();
    printer->write("%!PS");
    EXPECT_TRUE(printer->waitUntil([this] { return printer->hasEnded(); })) << "before the document does";
    const ProcessResult result = finishBackend();
    EXPECT_EQ(result.exitStatus, 5);
    EXPECT_THAT(result.errors, HasSubstr("ERROR: The document has not come through Veltrin's filter. "));
    EXPECT_EQ(printedByDevice(), "");

    test::Command withFile = backendCommand();
    withFile.arguments.emplace_back("/etc/passwd");
    const ProcessResult refused = test::run(withFile);
    EXPECT_EQ(refused.exitStatus, 5);
    EXPECT_THAT(refused.errors, HasSubstr("ERROR: The document has not come through Veltrin's filter. "));
}

TEST_F(DeviceBackend, DoesNotWaitForADeviceThatItHasNothingFor) {
    startBackend("connecting");
    printer->write("%!PS");
    ProcessResult result = finishBackend();
    EXPECT_EQ(result.exitStatus, 5);
    EXPECT_THAT(result.errors, Not(HasSubstr("signal")));

    startBackend("connecting");
    result = finishBackend();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_THAT(result.errors, HasSubstr("ERROR: No filter has come to print."));
    EXPECT_THAT(result.errors, Not(HasSubstr("signal")));
}

TEST_F(DeviceBackend, LetsADeviceFinishThatConnectsAnewForTheRest) {
    startBackend("anew");
    startFilter();
    EXPECT_EQ(finishFilter().exitStatus, 0);
    EXPECT_EQ(finishBackend().exitStatus, 0);
}

TEST_F(DeviceBackend, StopsAQueueThatHasNoSuchDevice) {
    const std::string forbidden = std::string(serverBin) + "/backend/forbidden";
    test::writeFile(forbidden, "#!/bin/sh\n");
    std::filesystem::permissions(forbidden, std::filesystem::perms(0644));
    const std::vector<std::pair<std::string, std::string>> table = {
        {"veltrin:nonsense://x", "There is no backend \"/tmp/lib/backend/nonsense\". "},
        {"veltrin:forbidden://x", "Only root may start \"/tmp/lib/backend/forbidden\". Give the backend "
                                  "\"/tmp/lib/backend/veltrin\" the mode 0700"},
        {"veltrin:", "The device URI names no device. "},
    };
    for (const auto &[deviceUri, message] : table) {
        uri = deviceUri;
        const ProcessResult result = test::run(backendCommand());
        EXPECT_EQ(result.exitStatus, 4) << deviceUri;
        EXPECT_THAT(result.errors, HasSubstr("ERROR: " + message));
    }
}

TEST_F(DeviceBackend, StartsNothingAsRootThatOthersCanChange) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root has anything to fear";
    }
    namespace fs = std::filesystem;
    const fs::path program = std::string(serverBin) + "/backend/test";
    const std::vector<std::pair<fs::path, std::function<void(const fs::path &)>>> table = {
        {program, [](const fs::path &path) { fs::permissions(path, fs::perms(0775)); }},
        {program, [](const fs::path &path) { EXPECT_EQ(chown(path.c_str(), 1, 0), 0); }},
        {program.parent_path(), [](const fs::path &path) { fs::permissions(path, fs::perms(0777)); }},
    };
    for (const auto &[path, spoil] : table) {
        spoil(path);
        const ProcessResult result = test::run(backendCommand("//x"));
        EXPECT_EQ(result.exitStatus, platform::backendHold) << path;
        EXPECT_THAT(result.errors, HasSubstr("ERROR: \"" + path.string() + "\" has insecure permissions, "));
        EXPECT_THAT(result.errors, HasSubstr("\"chown root " + path.string() + "\" and \"chmod u-s,go-w " +
                                             path.string() + "\". Then release the job.\n"));
        EXPECT_FALSE(fs::exists("/tmp/device/start"));
        fs::permissions(path, fs::perms(0755));
        EXPECT_EQ(chown(path.c_str(), 0, 0), 0);
    }
}

TEST_F(DeviceBackend, KeepsAPasswordToItself) {
    uri = "veltrin:test://user:secret@print\xFF"; // which no bus carries
    const ProcessResult result = test::run(backendCommand());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_THAT(result.errors, HasSubstr("ERROR: Cannot use the message bus: "));
    EXPECT_THAT(result.errors, HasSubstr("//print"));
    EXPECT_THAT(result.errors, Not(HasSubstr("secret")));
}

TEST_F(DeviceBackend, SaysHowItIsToBeStarted) {
    test::Command command = backendCommand();
    command.arguments = {"veltrin", "--help"};
    const ProcessResult result = test::run(command);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_THAT(result.errors, StartsWith("Usage: veltrin job user title copies options\n"));
}

} // namespace
} // namespace veltrin
