// The brand icon download over real HTTPS into a real data folder; the window
// and tray are the doubles.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "image/png.h"
#include "net/asio_runtime.h"
#include "net/curl_http_client.h"
#include "run_task.h"
#include "support/atomic_file.h"
#include "support/fakes.h"
#include "support/https_server.h"
#include "workspace/brand_icon.h"

namespace velnor {
namespace {

std::uint32_t crc32(std::string_view bytes) {
  // Bitwise CRC-32 with polynomial 0xEDB88320, initial all-ones and a final inversion, the
  // checksum PNG chunks carry over type and data. `0u - (c & 1u)` is all ones when the low bit is
  // set and zero otherwise, so the XOR needs no branch.
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

std::string be32(std::uint32_t v) {
  // PNG stores chunk lengths and CRCs big-endian.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string png_of(std::uint32_t w, std::uint32_t h) {
  // Every byte is 0x80; the size is computed in size_t so that w * h * 4 cannot wrap 32 bits.
  RgbaImage img{std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0x80), w, h};
  return *encode_png(img);
}

// Grows a PNG to exactly `total` bytes with a private ancillary chunk that
// decoders skip.
std::string padded_png(std::uint32_t w, std::uint32_t h, std::size_t total) {
  std::string png = png_of(w, h);
  // A chunk adds 12 bytes beyond its data (length, type and CRC, 4 each). For 600 KB, data_len is
  // 614400 minus the PNG's size minus 12.
  const std::size_t data_len = total - png.size() - 12;
  std::string type_and_data = "paDd" + std::string(data_len, 'p');
  std::string chunk = be32(static_cast<std::uint32_t>(data_len)) + type_and_data + be32(crc32(type_and_data));
  // 33 is the 8-byte signature plus the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4 CRC).
  png.insert(33, chunk);  // after the signature and IHDR
  return png;
}

constexpr char kJpegStart[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9";

// A real runtime and curl client that trusts the test CA, with the data folder under a temporary
// directory and everything else faked. ctx is declared last because it refers to the members above
// it, and members are built in declaration order.
struct RealNetApp {
  testing::TempDir tmp;
  BuildSettings settings = build_settings();
  AppState state;
  DataFolder data{[this]() -> std::optional<std::filesystem::path> { return tmp.path() / "data"; }};
  CapabilityRegistry capabilities;
  testing::FakeShell shell;
  net::AsioRuntime runtime;
  net::CurlHttpClient http{runtime, testing::test_ca_pem()};
  testing::FakeNotifier notifier;
  testing::FakeAutostart autostart;
  testing::FakeSingleInstance single_instance;
  testing::FakeUrlOpener url_opener;
  testing::FakeInstaller installer;
  AppContext ctx{settings, state,     data,      capabilities, shell,      runtime,
                 http,     notifier,  autostart, single_instance, url_opener, installer};
};

// The limit is inclusive: exactly kMaxBrandIconBytes and 1024 x 1024 are taken, while one byte
// over either dimension, 600 KB, a 404 and a non-PNG are not.
TEST(BrandIconDownload, TakesOnlySmallEnoughPngsAndCachesTheServedBytes) {
  testing::TempDir files;
  struct Row {
    const char* name;
    nlohmann::json response;
    std::string body;  // served from a file when not empty
    bool taken;
    std::uint32_t w = 0, h = 0;
  } rows[] = {
      {"404", {{"status", 404}, {"body_base64", ""}}, png_of(8, 8), false},
      // Trickled so that the server is still sending when the client stops.
      {"600 KB", {{"trickle", {{"bytes", 16384}, {"interval", 0.05}}}}, padded_png(16, 16, 600 * 1024), false},
      {"exactly the limit", {}, padded_png(16, 16, kMaxBrandIconBytes), true, 16, 16},
      {"1024 x 1024", {}, png_of(1024, 1024), true, 1024, 1024},
      {"1025 x 16", {}, png_of(1025, 16), false},
      {"JPEG", {}, std::string(kJpegStart, sizeof kJpegStart - 1), false},
  };
  nlohmann::json routes = nlohmann::json::array();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    auto file = files.path() / ("icon" + std::to_string(i));
    std::ofstream(file, std::ios::binary) << rows[i].body;
    nlohmann::json r = rows[i].response;
    r["path"] = "/icon" + std::to_string(i) + ".png";
    // Each row is served at /iconN.png from its file, except the 404 row, whose empty inline body
    // wins.
    if (!r.contains("body_base64")) r["body_file"] = file.string();
    routes.push_back(r);
  }
  std::ofstream(files.path() / "routes.json") << routes.dump();
  testing::HttpsTestServer server({(files.path() / "routes.json").string(), (files.path() / "log.jsonl").string()});

  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    // A fresh app per row, so no earlier icon or cache file carries over.
    RealNetApp app;
    auto& window = app.shell.window;
    (void)app.shell.create_main_window({});
    auto icon_url = url::Url::parse(server.origin() + "/icon" + std::to_string(i) + ".png");
    ASSERT_TRUE(icon_url);
    auto cache = brand_icon_path(app.data, "acme");
    ASSERT_TRUE(cache);

    testing::run_task(app.runtime, download_brand_icon(app.ctx, *icon_url, cache));

    auto stored = app.state.brand_icon.get();
    EXPECT_EQ(stored.has_value(), row.taken);
    EXPECT_EQ(window->icon.has_value(), row.taken);
    if (row.taken) {
      EXPECT_EQ(stored->width, row.w);
      EXPECT_EQ(stored->height, row.h);
      // The cache holds the bytes as served, padding chunk included, not a re-encoding of the
      // decoded image.
      EXPECT_EQ(read_file(*cache), row.body);
    } else {
      EXPECT_FALSE(path_exists(*cache));
    }
  }

  // The oversized icon was not read to its end.
  auto is_oversized_done = [](const nlohmann::json& e) {
    return e["event"] == "done" && e["body_bytes"] == 600 * 1024;
  };
  int oversized = 0;
  // Only the done event of the 600 KB route is counted; it must report an unfinished send that
  // stopped short of the full body.
  for (const auto& e : server.log_when(is_oversized_done)) {
    if (is_oversized_done(e)) {
      ++oversized;
      EXPECT_FALSE(e["completed"].get<bool>());
      EXPECT_LT(e["bytes_sent"].get<std::size_t>(), std::size_t{600 * 1024});
    }
  }
  EXPECT_EQ(oversized, 1);
}

}  // namespace
}  // namespace velnor
