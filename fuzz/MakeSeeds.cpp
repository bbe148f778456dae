// Makes the seeds that the fuzzer begins with: a folder for each target.

#include "driver/stream/PageStream.h"
#include "driver/stream/StreamMaker.h"
#include "fuzz/Seeds.h"
#include "fuzz/Wire.h"
#include "raster/PlaneCoding.h"
#include "tests/support/ExpectedOutput.h"
#include "tests/support/PPD.h"
#include "tests/support/RasterForms.h"

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

namespace veltrin::fuzz {

SeedFolder::SeedFolder(const std::filesystem::path &seeds, std::string_view target) : path(seeds / target) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
}

void SeedFolder::add(const std::string &name, std::string_view contents) const {
    std::ofstream file(path / name, std::ios::binary);
    file << contents;
    if (!file.flush()) {
        std::cerr << (path / name) << " cannot be written\n";
        std::exit(EXIT_FAILURE);
    }
}

void SeedFolder::addFiles(const std::filesystem::path &folder, std::string_view ending,
                          std::string_view lead) const {
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string().ends_with(ending)) {
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            add(entry.path().parent_path().filename().string() + "-" + entry.path().filename().string(),
                std::string(lead) + text);
        }
    }
}

namespace {

struct NamedStream {
    std::string name;
    std::string text;
};

StreamOptions document(std::uint32_t pages, std::uint32_t copies = 1, CopyOrder order = CopyOrder::collated) {
    StreamOptions options;
    options.pages = pages;
    options.copies = copies;
    options.order = order;
    options.bandsPerPage = 2;
    options.planeSizes = {3, 2, 1, 0};
    return options;
}

/// Streams as a renderer makes them, and damaged ones.
std::vector<NamedStream> streams() {
    std::vector<NamedStream> all = {
        {"one-page", makeStream(document(1))},       {"six-pages", makeStream(document(6))},
        {"three-twice", makeStream(document(3, 2))}, {"pairs", makeStream(document(4, 2, CopyOrder::pairs))},
        {"no-pages", makeStream(document(0))},
    };
    StreamOptions blank = document(3);
    blank.blankPage = true;
    all.push_back({"blank-page", makeStream(blank)});
    const std::string whole = makeStream(document(2));
    all.push_back({"cut", whole.substr(0, whole.size() - 9)});
    all.push_back({"second-stream", whole + whole});
    std::string damaged = whole;
    damaged.replace(36 + 272 + 64, 4, "DAMAGE");
    all.push_back({"damaged", damaged});
    return all;
}

void makeJobSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "job");
    const std::vector<test::JobOptions> jobs = {
        {},
        {.copies = 2, .collate = true},
        {.duplexing = 2, .sidesImaged = 6},
        {.copies = 2, .duplexing = 3, .sidesImaged = 8},
        {.copies = 2, .collate = true, .duplexing = 2, .sidesImaged = 6},
        {.duplexing = 2, .sidesImaged = 3, .jobName = "@letters 3)", .others = "media=A4 PaperType=Plain"},
    };
    std::size_t number = 0;
    for (const NamedStream &stream : streams()) {
        for (const test::JobOptions &job : jobs) {
            // Every configuration comes with some job.
            folder.add(stream.name + "-" + std::to_string(number),
                       static_cast<char>(number % 32 + (number % 5 == 0 ? 32 : 0)) + job.argument() + "\n" +
                           stream.text);
            ++number;
        }
    }
}

void makePageReaderSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "page-reader");
    const std::string page = makePage(document(1), 1);
    StreamOptions large = document(1);
    large.planeSizes = {700, 700, 0, 0};
    const std::string largePage = makePage(large, 1);
    std::string negative = page;
    negative[sizeof(PageHeader) + offsetof(BandHeader, dwKSize)] = '\x80';
    for (const char failing : {'\0', '\1', '\2', '\3', '\4', 'U'}) {
        std::string pages;
        for (const std::string &text : {page, largePage, page + "JIDG", negative}) {
            const std::size_t units = (text.size() + 15) / 16;
            pages += static_cast<char>(units - 1) + text + std::string(units * 16 - text.size(), 'J');
        }
        folder.add("runs-" + std::to_string(failing), std::string{failing, 1} + pages);
        folder.add("headers-" + std::to_string(failing), std::string{failing, 0} + pages);
    }
}

void makeInspectorSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "inspector");
    unsigned char how = 0;
    for (const NamedStream &stream : streams()) {
        for (const std::string &text :
             {stream.text, stream.text.substr(36), test::resetRecord() + stream.text.substr(36),
              stream.text + test::cancelRecord(), "rubbish" + stream.text}) {
            folder.add(stream.name + "-" + std::to_string(how),
                       static_cast<char>(how) + std::string(1, '\6') + text);
            how = static_cast<unsigned char>(how + 7);
        }
    }
}

std::string numberText(std::uint32_t number) {
    std::string text;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        text += static_cast<char>(number >> shift & 0xFFU);
    }
    return text;
}

void makeStatusRecordSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "status-record");
    // The codes by which the catalogue is chosen from are counted through by the fuzzer.
    for (const unsigned code : {0U, 1U, 2U, 3U, 4U, 5U, 6U, 7U, 8U, 16U, 32U, 64U, 128U, 255U}) {
        std::string record("GDIR", 4);
        record.resize(64, '\0');
        record[36] = static_cast<char>(code);
        record[37] = static_cast<char>(code / 2);
        record[59] = static_cast<char>(code * 3 & 0xFFU);
        std::string text = "@" + record;
        text += text;
        folder.add("short-" + std::to_string(code), "\n?" + record.substr(0, 63) + "A" + record + "x");
        folder.add("english-" + std::to_string(code), "\n" + text);
        folder.add("translated-" + std::to_string(code),
                   "%@ leer %1$@ 100%%\n" + text.substr(0, 65) + "\3abc");
    }
}

void makeSelectionSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "selection");
    unsigned switches = 0;
    for (const char *order : {"214365", "642135", "246135", "654321", ""}) {
        for (const std::uint32_t pages : {0U, 1U, 2U, 6U, 7U, 12U}) {
            for (const std::uint32_t copies : {1U, 2U, 3U}) {
                folder.add(std::to_string(switches), static_cast<char>(switches % 64) + std::string(order) +
                                                         "\n" + numberText(pages) + numberText(copies) +
                                                         numberText(pages) + numberText(5000) +
                                                         numberText(2000000) + "@" + numberText(9000));
                switches += 1;
            }
        }
    }
}

void makeOptionsSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "options");
    const std::string uuid = "job-uuid=urn:uuid:01234567-89ab-cdef-0123-456789abcdef";
    const std::vector<std::string> texts = {
        "",
        test::JobOptions({.copies = 3, .collate = true, .duplexing = 2, .sidesImaged = 12}).argument(),
        "media=A4,Thick160 sides=two-sided-long-edge Collate=True copies=2 number-up=2",
        "PaperType=Labels media=Custom.100x200mm InputSlot=Tray2 " + uuid,
        "noCollate multiple-document-handling=separate-documents-collated-copies media={A=1 B=2}",
        R"(title="a \"quoted\" name" a='single quoted' b=back\ slashed media-type=stationery-letterhead)",
        " {x=1 y=2",
        "cupsPrintQuality=Normal PAPERTYPE=Plain Media=a5 com.apple.print.JobInfo.PMJobName='@a 3)'",
    };
    unsigned switches = 0;
    for (const std::string &text : texts) {
        folder.add(std::to_string(switches), static_cast<char>(switches) + std::string("2\n") + text);
        folder.add("ppd-" + std::to_string(switches),
                   static_cast<char>(15 - switches) + std::string("1\n") + text);
        folder.add("small-" + std::to_string(switches),
                   static_cast<char>(24 + switches) + std::string("1\n") + text);
        ++switches;
    }
}

void makePropertyListSeeds(const std::filesystem::path &seeds, const SeedSources &sources) {
    const SeedFolder folder(seeds, "property-list");
    folder.addFiles(sources.tree / "resources", "Localizable.strings", "de_DE.UTF-8\n");
    folder.addFiles(sources.build / "bin", "Info.plist", "en\n");
    const std::string lead =
        "zh_Hant_TW\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    folder.add("values", lead + "<dict><key>a</key><string>&lt;&#228;&amp;</string><key>b</key><true/>"
                                "<key>c</key><integer>3</integer><key>d</key><array><dict/></array>"
                                "<key>e</key><data>AAAA</data><key>f</key><date>2001-01-01T00:00:00Z</date>"
                                "<key>g</key><real>1.5</real><key>h</key><string> </string></dict></plist>");
    folder.add("no-text", lead + "<dict><key>a</key><string>\xC3\x28</string><key>\xFF</key>"
                                 "<string>x</string></dict></plist>");
    folder.add("no-dictionary", lead + "<array><string>a</string></array></plist>");
    folder.add("cut", lead + "<dict><key>a</key><string>b");
    folder.add("no-list", "C\nbplist00");
}

/// The body of a notification with this object, and with one entry of user info where it has a type.
std::string notification(std::string_view type, std::string_view data,
                         std::string_view object = "writePipe") {
    Wire body;
    body.string("usb://Veltrin/C200.backend");
    body.signature("s");
    body.string(object);
    Wire entry;
    if (!type.empty()) {
        entry.string("data");
        entry.signature(type);
        entry.align(4);
        entry.append(data);
    }
    body.number(static_cast<std::uint32_t>(entry.size()));
    body.align(8);
    body.append(entry.bytes());
    return body.bytes();
}

void makeBusMessageSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "bus-message");
    const auto sent = [](char signature, char along, const std::string &body) {
        return std::string{signature, along} + body;
    };
    folder.add("command", sent(0, 0, notification("", "", "readPipe")));
    folder.add("block", sent(0, 0, notification("ay", numberText(5) + "block")));
    folder.add("no-block", sent(0, 0, notification("ay", numberText(0))));
    folder.add("memory", sent(0, 1, notification("h", numberText(0))));
    folder.add("empty-memory", sent(0, 8, notification("h", numberText(0))));
    folder.add("unsealed", sent(0, 2, notification("h", numberText(0))));
    folder.add("no-memory", sent(0, 4, notification("h", numberText(0))));
    folder.add("no-descriptor", sent(0, 0, notification("h", numberText(0))));
    folder.add("number", sent(0, 0, notification("u", numberText(7))));
    folder.add("nested", sent(0, 0, notification("v", std::string("\1v\0\1v\0\1y\0", 9) + "x")));
    folder.add("other-signature", sent(7, 0, notification("ay", numberText(1) + "x")));
}

std::string textOf(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

/// The document's pages with their planes coded.
std::string codedStream(raster::CompressMode mode) {
    constexpr std::uint16_t dots = 40;
    constexpr std::uint16_t lines = 24;
    constexpr std::uint16_t bandHeight = 16;
    std::string stream = makeJobHeaders(document(1));
    stream[33] = '\x48'; // dots per inch
    stream[35] = static_cast<char>(mode);
    PageHeader page{};
    page.MagicNumber = pageHeaderTag;
    page.dwHeaderLen = sizeof page;
    page.wScanLineWidth = dots;
    page.wHeight = lines;
    page.bPlane = 4;
    page.wBandNo = 2;
    const auto add = [&stream](const auto &header) {
        stream += textOf(std::as_bytes(std::span(&header, 1)));
    };
    add(page);
    raster::PlaneEncoder encoder(mode);
    for (std::uint16_t line = 0; line < lines; line = static_cast<std::uint16_t>(line + bandHeight)) {
        const auto height = static_cast<std::uint16_t>(std::min<int>(bandHeight, lines - line));
        std::vector<std::byte> plane(raster::planeBytes(dots, height), std::byte{0x18});
        const auto coded = encoder.encode(plane);
        BandHeader band{};
        band.MagicNumber = bandHeaderTag;
        band.dwBandSetting = line + height == lines ? bandSettingLastOfPage : 0;
        band.dwKSize = static_cast<std::uint32_t>(coded->size());
        band.dwCSize = static_cast<std::uint32_t>(coded->size());
        band.wBandWidth = dots;
        band.wBandHeight = height;
        add(band);
        stream += textOf(*coded) + textOf(*coded);
    }
    return stream + "JIDG";
}

void makePlanesSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "planes");
    for (const auto mode : {raster::CompressMode::raw, raster::CompressMode::zstd}) {
        const std::string name = mode == raster::CompressMode::raw ? "raw" : "zstd";
        const std::string stream = codedStream(mode);
        folder.add(name + "-stream", std::string("\0\7", 2) + stream);
        folder.add(name + "-cut", std::string("\0\7", 2) + stream.substr(0, stream.size() - 20));
        std::vector<std::byte> plane(raster::planeBytes(24, 5), std::byte{0x55});
        plane[7] = std::byte{1};
        raster::PlaneEncoder encoder(mode);
        const std::string coded = textOf(*encoder.encode(plane));
        const std::string lead = {'\1', static_cast<char>(mode), '\10', '\5'};
        folder.add(name + "-plane", lead + coded);
        folder.add(name + "-long-plane", lead + coded + "more");
        folder.add(name + "-short-plane", lead + coded.substr(1));
        folder.add(name + "-no-plane", lead);
    }
}

/// A page of 60 by 40 dots.
cups_page_header2_t smallPage(bool isGray) {
    cups_page_header2_t header = isGray ? test::grayRasterHeader(72) : test::rasterHeader(72);
    header.PageSize[0] = 60;
    header.PageSize[1] = 40;
    header.cupsPageSize[0] = 60;
    header.cupsPageSize[1] = 40;
    header.cupsImagingBBox[0] = 5;
    header.cupsImagingBBox[1] = 5;
    header.cupsImagingBBox[2] = 55;
    header.cupsImagingBBox[3] = 35;
    header.cupsWidth = 50;
    header.cupsHeight = 30;
    header.cupsBytesPerLine = header.cupsWidth * (isGray ? 1 : 3);
    return header;
}

void makeRasterSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "raster");
    const std::vector<std::string> options = {"", "Collate=True sides=two-sided-long-edge",
                                              "media=A5 PaperType=Labels com.apple.print.PrintSettings."
                                              "PMCopyCollate..b.=true"};
    unsigned switches = 0x10;
    for (const bool isGray : {false, true}) {
        cups_page_header2_t twoSided = smallPage(isGray);
        twoSided.Duplex = CUPS_TRUE;
        const test::Paint white = [](std::uint32_t /*line*/, std::span<std::uint8_t> /*dots*/) {};
        const std::vector<test::RasterSheet> sheets = {{smallPage(isGray), test::numbered(1, isGray ? 1 : 3)},
                                                       {smallPage(isGray), white}};
        std::size_t number = 0;
        for (const auto &raster : test::everyForm(sheets)) {
            const std::string lead = static_cast<char>(switches) + options[number % options.size()] + "\n";
            folder.add((isGray ? "gray-" : "colour-") + std::to_string(number), lead + raster.text);
            switches = (switches + 0x11) % 0x40;
            ++number;
        }
        const std::string one = test::everyForm({sheets.front(), sheets.front()}).back().text;
        folder.add(isGray ? "gray-cut" : "colour-cut", " \n" + one.substr(0, one.size() - 100));
        const auto duplex = test::everyForm({{twoSided, white}, {twoSided, white}, {twoSided, white}});
        folder.add(isGray ? "gray-duplex" : "colour-duplex", "!\n" + duplex[2].text);
    }
    cups_page_header2_t black = smallPage(true);
    black.cupsColorSpace = CUPS_CSPACE_K;
    folder.add("black", "\x11\n" + test::everyForm({{black, test::numbered(1, 1)}}).back().text);
}

void makeScenarioSeeds(const std::filesystem::path &seeds, const SeedSources &sources) {
    const SeedFolder folder(seeds, "scenario");
    folder.addFiles(sources.tree / "printer" / "scenarios", ".json");
    folder.addFiles(sources.tree / "tests" / "scenarios", ".json");
    folder.add("no-json", "{\"description\": ");
    folder.add("no-description", "{}");
    folder.add("unknown-member", R"({"description": "a", "nothing": 1, "events": [{"do": "rise"}]})");
}

void makeChannelSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "channel");
    const std::string start("\0\0", 2);
    const std::string send("\0\5block", 7);
    const std::string read("\1", 1);
    folder.add("sends", start + send + send + read + send + "\xFA");
    folder.add("silent-backend", std::string("\0\3", 2) + send);
    folder.add("late-backend", std::string("\1\0\50\1", 4) + send + read);
    folder.add("leaves", start + send + std::string("\2\1\0", 3) + read + std::string("\2\0\x40", 3) + send);
    folder.add("leaves-during-a-post", start + std::string("\2\11\0", 3) + std::string("\2\0\x10", 3) + send);
    folder.add("lost-posts", start + std::string("\2\6\0", 3) + send + read);
    folder.add("held-posts", start + std::string("\2\10\0", 3) + send + read);
    folder.add("failing-turns", start + std::string("\2\7\0", 3) + send + read);
    folder.add("two-records", start + read + read);
    folder.add("stopped", start + "\xFE" + send + read);
    folder.add("records", start + std::string("\2\2\0\6record\2\3\1\2\4\1\2\5\0text\n", 22) + read);
    folder.add("no-answer", std::string("\0\2", 2) + read + std::string("\2\12\0", 3) + "\xFA");
}

void makeDeviceSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "device");
    std::string record("GDIR", 4);
    record.resize(64, '\2');
    const auto add = [&folder](const std::string &name, char what, const std::string &text) {
        folder.add(name, std::string{what, '\20'} + text);
    };
    add("records", 0, record + record);
    add("cut-records", 0, record.substr(0, 30) + record + "rubbishGDI" + record + record.substr(0, 50));
    add("backend-lines", 1,
        "STATE: +connecting-to-device\nINFO: Printer busy.\nSTATE: -connecting-to-device,toner-low-warning\n"
        "STATE: media-empty-error, offline-report\nATTR: marker-levels=1,2,3\nATTR: auth-info-required=none\n"
        "DEBUG: Connecting to printer.example:9100\nPAGE: 1 1\nERROR: no newline");
    add("device-line", 2,
        R"(direct usb://Veltrin/LX-520n?serial=1 "Veltrin LX-520n" "Veltrin \"LX\" USB" "MFG:Veltrin;)"
        R"(MDL:LX-520n;CLS:PRINTER;" "room 1")");
    add("short-device-line", 2, R"(network socket "Unknown" "Some other printer")");
    add("uri", 3, "veltrin:socket://name:secret@printer.example:9100/?waiteof=false");
    add("bad-uri", 3, "veltrin:veltrin:usb://x");
    add("no-uri", 3, "veltrin:../../etc:x");
}

void makeBackendJobSeeds(const std::filesystem::path &seeds) {
    using std::string_literals::operator""s;
    const SeedFolder folder(seeds, "backend-job");
    folder.add("answered-at-once", "\0\2\1\4"s);
    folder.add("answered-by-what-comes-after-the-block", "\0\3\2\1\4\0\0\5\1\4"s);
    folder.add("device-that-takes-nothing", "\0\3\2\0\x19\1\4\0\x4b\0\x19"s);
    folder.add("connecting", "\0\5\1\2\0\x40\0\x40\6\5\0"s);
    folder.add("gone", "\0\2\7\1\4"s);
    folder.add("blocks", "\1\x0d"
                         "abc\x15"
                         "defgh\2\7\1\0\2\7\7"s);
    folder.add("dropped-blocks", "\1\x0d"
                                 "abc\x15"
                                 "defgh\2\2\0\4\x09"
                                 "yz\2\7"s);
    folder.add("end-of-a-job", "\2\0\0\1\0\x10\0\0\0\1\0\1\0\0\1\0\0\1\0\0"s);
    folder.add("job-cut-off", "\2\0\0\1\0\x10\0\0\0\1\0\1\0\0\1\0\1\1\0\0"s);
    folder.add("cancelled-job", "\2\1\1\0\1\x10\0\0\0\1\1\0\1\x30\x75\0\0\1\1\0\0\0\1"s);
}

void makePrinterOptionsSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "printer-options");
    const auto add = [&folder](const std::string &name, char what, const std::string &text) {
        folder.add(name, what + text);
    };
    add("channel", 0, "--scenario=cover-open\n--output\n/tmp/x\n--stay\nusb://Veltrin/C200");
    add("wire", 0, "--listen=127.0.0.1:9100\n--sheets=/tmp/s\n--dpi=75\n--jobs=3\n--report=-");
    add("contradiction", 0, "--listen=9100\n--stay\n--dpi=0");
    add("no-folder", 0, "--listen=9100\n--dpi=75");
    add("help", 0, "--help");
    add("unknown", 0, "--lis\n--what");
    add("uri", 1, "veltrin-printer:/lx-520n?scenario=cover-open&output=/var/tmp/a%20b&report=%2Ftmp%2Fr");
    add("bad-uri", 1, "veltrin-printer:/x?output=%0&output=a&nothing");
    add("address", 2, "192.0.2.1:9100");
    add("ipv6", 2, "[2001:db8::1]:65535");
    add("port", 2, "0");
}

void makeWireSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "wire");
    char scenario = 0;
    for (const NamedStream &stream : streams()) {
        std::string script = {scenario, 0};
        const std::string text = test::resetRecord() + stream.text.substr(36) + test::cancelRecord();
        constexpr std::size_t piece = 16 * 20 + 1;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            script += '\24' + text.substr(at, piece);
        }
        folder.add(stream.name, script + "\xFA\xFF\xF6\xFA\x10\xF2");
        scenario = static_cast<char>((scenario + 1) % 4);
    }
}

void makeChannelJobSeeds(const std::filesystem::path &seeds) {
    const SeedFolder folder(seeds, "channel-job");
    std::string little("GDIR", 4);
    little.resize(64, '\0');
    std::string busy = little;
    busy[8] = '\4';
    std::string broken = little;
    broken[36] = '\2';
    const test::JobOptions twoSided = {.copies = 2, .collate = true, .duplexing = 2, .sidesImaged = 6};
    for (const NamedStream &stream : streams()) {
        for (const std::string &record : {little, busy, broken, std::string("\1")}) {
            const std::string lead = "\2@" + record + "\3" + record.substr(0, 3);
            const std::string name = stream.name + "-" +
                                     std::to_string(static_cast<unsigned char>(record[0])) +
                                     std::to_string(record.size() > 36 ? record[8] + record[36] : 9);
            folder.add(name, lead + test::JobOptions().argument() + "\n" + stream.text);
            folder.add("two-sided-" + name, lead + twoSided.argument() + "\n" + stream.text);
        }
    }
}

void makePpdSeeds(const std::filesystem::path &seeds, const SeedSources &sources) {
    const SeedFolder folder(seeds, "ppd");
    folder.addFiles(sources.build / "ppd", ".ppd", "Collate=True InputSlot=Tray2\n");
    const std::string choices =
        "*OpenUI *Collate/Collation: PickOne\n*DefaultCollate: False\n*Collate False/No: \"\"\n"
        "*Collate True/Yes: \"\"\n*CloseUI: *Collate\n"
        "*OpenUI *InputSlot: PickOne\n*DefaultInputSlot: Auto\n*InputSlot Auto: \"\"\n"
        "*InputSlot Tray2: \"\"\n*CloseUI: *InputSlot\n";
    folder.add("choices", "Collate=True InputSlot=Tray2\n" + test::ppdWith(choices));
    folder.add("types", "\n" + test::ppdWith("*DefaultPaperType: Thick\n*cupsICCProfile Gray/x: \"a.icc\"\n"
                                             "*NickName: \"Printer\"\n*cupsManualCopies: True\n"));
    folder.add("long-type", "\n" + test::ppdWith("*DefaultPaperType: ATypeOfTwentyCharact\n"));
    folder.add("groups", "x=y\n" + test::ppdWith("*OpenGroup: A/B\n*OpenSubGroup: C\n" + choices +
                                                 "*CloseSubGroup: C\n*CloseGroup: A\n"
                                                 "*UIConstraints: *Collate True *InputSlot Tray2\n"));
    folder.add("no-ppd", "\nnothing");
}

} // namespace

} // namespace veltrin::fuzz

/// Called with the folder of all seeds, the source tree and the build tree.
int main(int argc, char **argv) {
    using namespace veltrin::fuzz;
    if (argc != 4) {
        return EXIT_FAILURE;
    }
    const std::filesystem::path seeds = argv[1];
    const SeedSources sources = {argv[2], argv[3]};
    makeJobSeeds(seeds);
    makePageReaderSeeds(seeds);
    makeInspectorSeeds(seeds);
    makeStatusRecordSeeds(seeds);
    makeSelectionSeeds(seeds);
    makeOptionsSeeds(seeds);
    makePropertyListSeeds(seeds, sources);
    makeBusMessageSeeds(seeds);
    makePlanesSeeds(seeds);
    makeRasterSeeds(seeds);
    makeScenarioSeeds(seeds, sources);
    makeChannelSeeds(seeds);
    makeDeviceSeeds(seeds);
    makeBackendJobSeeds(seeds);
    makePrinterOptionsSeeds(seeds);
    makeWireSeeds(seeds);
    makePpdSeeds(seeds, sources);
    makeChannelJobSeeds(seeds);
    return EXIT_SUCCESS;
}
