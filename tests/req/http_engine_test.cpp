// The HTTP engine against a real HTTP server on 127.0.0.1: what goes out on the wire, what is
// recorded for each answer, the order of transfers and the engine's log lines.
#include "req/http_engine.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/req/http_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace tav_test {
namespace {

using namespace tav_req;

using Level = spdlog::level::level_enum;

class HttpEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { useLevel(Level::debug); }

  // A fresh capture at the level; the one before gives the default logger back first.
  void useLevel(Level level) { log_.emplace(level); }

  // The messages logged at the level, each record whole.
  std::vector<std::string> messages(Level level) const {
    const auto name = spdlog::level::to_string_view(level);
    std::vector<std::string> texts;
    for (const auto& record : log_->records()) {
      if (record.level == std::string_view(name.data(), name.size())) {
        texts.push_back(record.message);
      }
    }
    return texts;
  }

  std::vector<std::string> messagesStartingWith(const std::string& prefix) const {
    std::vector<std::string> texts;
    for (const auto& record : log_->records()) {
      if (record.message.starts_with(prefix)) texts.push_back(record.message);
    }
    return texts;
  }

  static HttpRequest request(const std::string& uuid, const std::string& url,
                             AuthType authType = AuthType::PAM,
                             const std::string& password = HttpTestServer::kPassword) {
    return HttpRequest{uuid, url, HttpTestServer::kUserName, password, authType};
  }

  static std::vector<HttpResponse> send(const std::vector<HttpRequest>& requests,
                                        std::size_t maxParallel = 1) {
    HttpEngine engine;
    return engine.makeRequests(requests, maxParallel);
  }

  std::optional<tav_test::LogCapture> log_;
  HttpTestServer server_;
};

// The code, uuid and body of a response, compared in one assertion.
using Outcome = std::tuple<std::int32_t, std::string, std::string>;
Outcome outcome(const HttpResponse& response) {
  return {response.code, response.uuid, response.body};
}

// The value of a header line "Name: value" in the body of /echo-headers.
std::optional<std::string> headerValue(const std::string& headers, const std::string& name) {
  std::istringstream lines(headers);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
  }
  return std::nullopt;
}

TEST(WriteBodyTest, AppendsEveryByteAndReturnsSizeTimesCount) {
  std::string body = "ab";
  char data[] = {'x', '\0', 'y', 'z', '\xff', 'w'};
  EXPECT_EQ(writeBody(data, 3, 2, &body), 6u);
  EXPECT_EQ(body, std::string("abx\0yz\xffw", 8));
  EXPECT_EQ(writeBody(data, 1, 0, &body), 0u);
  EXPECT_EQ(body.size(), 8u);
}

TEST_F(HttpEngineTest, BasicAuthenticationSendsTheUsersCredentials) {
  const auto responses = send({request("u1", server_.url("/basic")),
                               request("u2", server_.url("/basic"), AuthType::PAM, "wrong"),
                               request("u3", server_.url("/echo-headers"))});
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(outcome(responses[0]), (Outcome{200, "u1", "user tav-user"}));
  EXPECT_EQ(responses[1].code, 401);
  EXPECT_EQ(responses[1].body, "authorization: Basic dGF2LXVzZXI6d3Jvbmc=");
  EXPECT_EQ(headerValue(responses[2].body, "Authorization"), "Basic dGF2LXVzZXI6dGF2LXNlY3JldA==");
  EXPECT_EQ(
      messagesStartingWith("Make "),
      (std::vector<std::string>{"Make PAM request to " + server_.url("/basic") + " (u1)",
                                "Make PAM request to " + server_.url("/basic") + " (u2)",
                                "Make PAM request to " + server_.url("/echo-headers") + " (u3)"}));
}

TEST_F(HttpEngineTest, GssapiSendsNoCredentialsOfItsOwn) {
  // The test server cannot do Kerberos: Negotiate fails and its 401 is what gets recorded.
  const auto responses = send({request("g1", server_.url("/basic"), AuthType::GSSAPI),
                               request("g2", server_.url("/echo-headers"), AuthType::GSSAPI),
                               request("g3", server_.url("/basic?offer=basic"), AuthType::GSSAPI)});
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(responses[0].code, 401);
  EXPECT_EQ(responses[0].uuid, "g1");
  EXPECT_TRUE(responses[0].body == "authorization: (none)" ||
              responses[0].body.starts_with("authorization: Negotiate "))
      << responses[0].body;
  EXPECT_EQ(responses[1].code, 200);
  const auto authorization = headerValue(responses[1].body, "Authorization");
  EXPECT_TRUE(!authorization || authorization->starts_with("Negotiate "))
      << authorization.value_or("");
  EXPECT_EQ(responses[1].body.find("Basic"), std::string::npos);
  // Even a server that offers Basic alone gets no credentials.
  EXPECT_EQ(responses[2].code, 401);
  EXPECT_EQ(responses[2].body, "authorization: (none)");
  EXPECT_EQ(messagesStartingWith("Make "),
            (std::vector<std::string>{
                "Make GSSAPI request to " + server_.url("/basic") + " (g1)",
                "Make GSSAPI request to " + server_.url("/echo-headers") + " (g2)",
                "Make GSSAPI request to " + server_.url("/basic?offer=basic") + " (g3)"}));
}

TEST_F(HttpEngineTest, UserAgentNamesTheSuiteAndItsVersion) {
  const auto responses = send({request("a", server_.url("/echo-headers"))});
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(headerValue(responses[0].body, "User-Agent"), "tav_req/0.1.0 (libcurl)");
}

TEST_F(HttpEngineTest, HttpStatusesAndBodiesAreRecordedAsTheyCome) {
  const auto responses =
      send({request("f", server_.url("/forbidden")), request("s", server_.url("/status/500")),
            request("r", server_.url("/redirect")), request("n", server_.url("/status/204")),
            request("e", server_.url("/nobody")), request("l", server_.url("/latin1"))});
  ASSERT_EQ(responses.size(), 6u);
  EXPECT_EQ(responses[0].code, 403);
  EXPECT_EQ(responses[0].body, "forbidden");
  EXPECT_EQ(responses[1].code, 500);
  EXPECT_EQ(responses[1].body, "status 500");
  // Redirects are not followed: the 302 and its own body are the answer.
  EXPECT_EQ(responses[2].code, 302);
  EXPECT_EQ(responses[2].body, "redirect");
  EXPECT_EQ(responses[3].code, 204);
  EXPECT_EQ(responses[3].body, "");
  EXPECT_EQ(responses[4].code, 200);
  EXPECT_EQ(responses[4].body, "");
  EXPECT_EQ(responses[5].body, "caf\xe9 \xff");
  const std::vector<std::string> uuids = {"f", "s", "r", "n", "e", "l"};
  for (std::size_t i = 0; i < uuids.size(); ++i) EXPECT_EQ(responses[i].uuid, uuids[i]);
  EXPECT_EQ(messagesStartingWith("Request to " + server_.url("/forbidden")),
            std::vector<std::string>{"Request to " + server_.url("/forbidden") +
                                     " (f) is done with code: 403"});
  EXPECT_EQ(messagesStartingWith("Request body:"),
            (std::vector<std::string>{"Request body:\n forbidden", "Request body:\n status 500",
                                      "Request body:\n redirect", "Request body:\n ",
                                      "Request body:\n ", "Request body:\n caf\xe9 \xff"}));
}

TEST_F(HttpEngineTest, LargeBodyArrivesIntact) {
  constexpr std::size_t kSize = 3 * 1024 * 1024 + 7;
  const auto responses = send({request("big", server_.url("/bytes?n=" + std::to_string(kSize)))});
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].code, 200);
  ASSERT_EQ(responses[0].body.size(), kSize);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kSize; ++i) {
    if (static_cast<unsigned char>(responses[0].body[i]) != i % 251) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST_F(HttpEngineTest, UnreachableServerIsRecordedAsCodeZeroAndTheBatchGoesOn) {
  const std::string unreachable =
      "http://127.0.0.1:" + std::to_string(tav_test::closedPort()) + "/ok";
  const auto responses = send({request("x", unreachable), request("y", server_.url("/ok"))});
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(outcome(responses[0]), (Outcome{0, "", ""}));
  EXPECT_EQ(outcome(responses[1]), (Outcome{200, "y", "ok"}));
  EXPECT_EQ(messages(Level::err), std::vector<std::string>{"Couldn't connect to server"});
  EXPECT_EQ(messages(Level::info), std::vector<std::string>{"Request to " + server_.url("/ok") +
                                                            " (y) is done with code: 200"});
}

TEST_F(HttpEngineTest, OneAtATimeRequestsRunStrictlyInOrder) {
  tav_test::TempDir dir;
  HttpTestServer logged(dir / "server.log");
  std::vector<HttpRequest> requests;
  std::vector<std::string> expectedServerLog;
  for (int i = 0; i < 3; ++i) {
    const std::string path = "/slow?ms=30&r=" + std::to_string(i);
    requests.push_back(request("s" + std::to_string(i), logged.url(path)));
    expectedServerLog.push_back("start " + path);
    expectedServerLog.push_back("end " + path);
  }
  const auto responses = send(requests, 1);
  ASSERT_EQ(responses.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(responses[i].uuid, requests[i].uuid);
  EXPECT_EQ(tav_test::readLines(dir / "server.log"), expectedServerLog);

  // Request k is added only after request k-1's completion has been read, and each pass
  // while request k-1 runs reports nextRequestIdx k.
  std::vector<std::string> flow;
  std::string lastMade;
  std::vector<int> indexes;
  for (const auto& record : log_->records()) {
    if (record.message.starts_with("Make ")) {
      lastMade = record.message;
      flow.push_back(record.message);
    } else if (record.message.starts_with("Request to ")) {
      flow.push_back(record.message);
    } else if (record.message.starts_with("nextRequestIdx = ")) {
      const int index = std::stoi(record.message.substr(17));
      indexes.push_back(index);
      EXPECT_EQ(record.message, "nextRequestIdx = " + std::to_string(index) + ", size = 3");
      ASSERT_TRUE(index >= 1 && index <= 3) << record.message;
      const HttpRequest& running = requests[static_cast<std::size_t>(index - 1)];
      EXPECT_EQ(lastMade, "Make PAM request to " + running.url + " (" + running.uuid + ")");
    }
  }
  std::vector<std::string> expectedFlow;
  for (const auto& r : requests) {
    expectedFlow.push_back("Make PAM request to " + r.url + " (" + r.uuid + ")");
    expectedFlow.push_back("Request to " + r.url + " (" + r.uuid + ") is done with code: 200");
  }
  EXPECT_EQ(flow, expectedFlow);
  ASSERT_FALSE(indexes.empty());
  EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end()));
  EXPECT_EQ(indexes.front(), 1);
  EXPECT_EQ(indexes.back(), 3);
  EXPECT_EQ(messages(Level::debug).size(),
            indexes.size() + 3 * 3);  // per request: Make, message done, Request body
}

TEST_F(HttpEngineTest, ParallelTransfersAnswerInRequestOrder) {
  // /wait blocks until /release arrives: it only succeeds when both are in flight together.
  const auto responses =
      send({request("w", server_.url("/wait?key=k")), request("r", server_.url("/release?key=k")),
            request("o", server_.url("/ok")), request("f", server_.url("/forbidden"))},
           2);
  ASSERT_EQ(responses.size(), 4u);
  EXPECT_EQ(responses[0].code, 200);
  EXPECT_EQ(responses[0].body, "waited");
  EXPECT_EQ(responses[1].body, "released");
  EXPECT_EQ(responses[2].body, "ok");
  EXPECT_EQ(responses[3].code, 403);
  const std::vector<std::string> uuids = {"w", "r", "o", "f"};
  for (std::size_t i = 0; i < uuids.size(); ++i) EXPECT_EQ(responses[i].uuid, uuids[i]);
  EXPECT_EQ(messagesStartingWith("Request to ").size(), 4u);
}

TEST_F(HttpEngineTest, MoreParallelPlacesThanRequestsSendsThemAll) {
  const auto responses =
      send({request("a", server_.url("/ok")), request("b", server_.url("/status/418"))}, 8);
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].code, 200);
  EXPECT_EQ(responses[1].code, 418);
  EXPECT_EQ(responses[1].uuid, "b");
}

TEST_F(HttpEngineTest, EmptyListTakesOnePassAndLogsOneIndexLine) {
  EXPECT_TRUE(send({}, 1).empty());
  EXPECT_TRUE(send({}, 0).empty());
  EXPECT_EQ(messages(Level::debug), (std::vector<std::string>{"nextRequestIdx = 0, size = 0",
                                                              "nextRequestIdx = 0, size = 0"}));
  EXPECT_EQ(log_->records().size(), 2u);
}

TEST_F(HttpEngineTest, NoParallelPlaceForARequestIsRejected) {
  HttpEngine engine;
  EXPECT_THROW(engine.makeRequests({request("a", server_.url("/ok"))}, 0), std::invalid_argument);
  EXPECT_TRUE(log_->records().empty());
}

TEST_F(HttpEngineTest, TraceLevelPutsStatusLineAndHeadersIntoTheBody) {
  EXPECT_EQ(send({request("d", server_.url("/ok"))})[0].body, "ok");
  useLevel(Level::trace);
  const auto responses = send({request("t", server_.url("/ok"))});
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].code, 200);
  EXPECT_TRUE(responses[0].body.starts_with("HTTP/1.1 200 OK\r\n")) << responses[0].body;
  EXPECT_TRUE(responses[0].body.ends_with("\r\nContent-Length: 2\r\n\r\nok")) << responses[0].body;
}

TEST_F(HttpEngineTest, InfoLevelLogsOnlyTheResults) {
  useLevel(Level::info);
  send({request("i", server_.url("/ok"))});
  EXPECT_EQ(messages(Level::info), std::vector<std::string>{"Request to " + server_.url("/ok") +
                                                            " (i) is done with code: 200"});
  EXPECT_EQ(log_->records().size(), 1u);
}

}  // namespace
}  // namespace tav_test
