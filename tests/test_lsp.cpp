// The language server in process: the protocol's rules, the document
// store, and the answers on a realistic program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lsp/analysis.h"
#include "fmt/format.h"
#include "lsp/server.h"

namespace basic::lsp {
namespace {

using json = nlohmann::json;

// Plays the client for one message and returns what the server answers, in order. One message can
// give several bodies, a response and notifications, or none at all, so tests that care about the
// count or the order call this instead of request().
std::vector<json> send(Session& s, const json& message) {
  std::vector<json> out;
  for (const std::string& body : handle(s, message.dump())) out.push_back(json::parse(body));
  return out;
}

// Picks the response by its id and drops everything else that came with it, such as notifications.
// With no match it records a failure but lets the test run on with a null value, so callers that
// index the result go on to fail their own comparison.
json request(Session& s, int id, const char* method, json params) {
  const std::vector<json> out = send(s, json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  for (const json& m : out) {
    if (m.contains("id") && m["id"] == id) return m;
  }
  ADD_FAILURE() << "no answer to " << method;
  return json();
}

// Must come before any other request on a session. It uses id 1, so later calls of request() take
// ids from 2 up. A client that lists no encodings must get UTF-16, the protocol's default; one
// that lists UTF-8 first gets that. The ASSERT leaves only this helper, not the test that called
// it.
void initialize(Session& s, bool utf8 = false) {
  json caps = json::object();
  if (utf8) caps["general"] = {{"positionEncodings", {"utf-8", "utf-16"}}};
  const json answer = request(s, 1, "initialize", {{"capabilities", caps}});
  ASSERT_TRUE(answer.contains("result"));
  EXPECT_EQ(answer["result"]["capabilities"]["positionEncoding"], utf8 ? "utf-8" : "utf-16");
}

// The document that open() uses by default and at() always names. The hover test needs files lying
// beside its program, so it builds its own URI and its own parameters.
const char* const URI = "file:///nowhere/pumps.bas";

// Returns the messages that opening causes, which is where the diagnostics of a fresh document
// arrive. The version is fixed at 1, so a test that changes the text afterwards sends 2.
std::vector<json> open(Session& s, const std::string& text, const char* uri = URI) {
  return send(s, {{"jsonrpc", "2.0"},
                  {"method", "textDocument/didOpen"},
                  {"params", {{"textDocument", {{"uri", uri}, {"languageId", "ctlbasic"}, {"version", 1}, {"text", text}}}}}});
}

// Both numbers count from 0, as the protocol does, and so match the numbers beside PROGRAM's
// lines. The character counts units of the encoding agreed in initialize().
json at(int line, int character) {
  return {{"textDocument", {{"uri", URI}}}, {"position", {{"line", line}, {"character", character}}}};
}

// Works on its own copy, so one set of parameters from at() can be extended with a field that a
// single method needs, such as newName or context.
json with(json params, const char* key, json value) {
  params[key] = std::move(value);
  return params;
}

// A controller of two pumps: subroutines after END, a SUB before END that
// no CALL finds, a CALL written in another case.
const char* const PROGRAM =
    "rem two pumps\n"          // 0
    "do\n"                     // 1
    "  if input1 = 1\n"        // 2
    "    call start_pump\n"    // 3
    "  else\n"                 // 4
    "    call stop_pump\n"     // 5
    "  endif\n"                // 6
    "  call Start_pump\n"      // 7
    "  for a = 1 to 3\n"       // 8
    "    let relay2 = a\n"     // 9
    "  next a\n"               // 10
    "loop\n"                   // 11
    "sub early\n"              // 12
    "end sub\n"                // 13
    "end\n"                    // 14
    "sub start_pump\n"         // 15
    "  ' runs the first pump\n"  // 16
    "  let relay1 = 1\n"       // 17
    "  call stop_pump\n"       // 18
    "end sub\n"                // 19
    "sub stop_pump\n"          // 20
    "  let relay1 = 0\n"       // 21
    "end sub\n";               // 22

// One session goes through its whole life here, and the order matters: errors before initialize,
// errors after it, then shutdown, then exit. The ids 1 to 3 appear in the raw bodies, so the later
// requests start at 4.
TEST(LspProtocol, MalformedMessagesGetErrorsAndTheServerGoesOn) {
  Session s;
  struct Case {
    std::string body;
    int code;
  };
  // The codes are those of JSON-RPC and the protocol: -32700 for text that does not parse, -32600
  // for JSON that is no valid request (an array, an object as id, no method), and -32002 for a
  // good request that comes before initialize.
  const Case before[] = {
      {"not json at all", -32700},
      {"{\"jsonrpc\":\"2.0\",\"id\":1", -32700},
      {"[1,2,3]", -32600},
      {"{\"jsonrpc\":\"2.0\",\"id\":{\"a\":1},\"method\":\"initialize\"}", -32600},
      {"{\"jsonrpc\":\"2.0\",\"id\":2}", -32600},
      {"{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"textDocument/hover\"}", -32002},
  };
  for (const Case& c : before) {
    const std::vector<std::string> out = handle(s, c.body);
    // Even a body whose id cannot be read gets exactly one answer; silence would leave a client
    // waiting.
    ASSERT_EQ(out.size(), 1u) << c.body;
    EXPECT_EQ(json::parse(out[0])["error"]["code"], c.code) << c.body;
  }
  // The same session still initializes after six refused messages, one of them an initialize with
  // a bad id, so a refusal must leave no trace in the state.
  initialize(s);
  EXPECT_EQ(request(s, 4, "workspace/unknownThing", json::object())["error"]["code"], -32601);
  EXPECT_EQ(request(s, 5, "textDocument/hover", at(0, 0))["error"]["code"], -32602);  // not open
  // Parameters of the wrong types are no position: no answer is null, no crash.
  open(s, PROGRAM);
  const json odd = request(s, 6, "textDocument/hover",
                           {{"textDocument", {{"uri", URI}}}, {"position", {{"line", "x"}, {"character", -1}}}});
  EXPECT_TRUE(odd["result"].is_null());
  // A cancel carries no id of its own, so it must get no answer, even though request 6 was
  // finished long before.
  EXPECT_TRUE(send(s, {{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 6}}}}).empty());
  // Shutdown and exit are two steps. After shutdown, requests are refused with -32600 but the
  // session stays alive; only the exit notification sets exited, and the status is 0 because
  // shutdown came first.
  EXPECT_EQ(request(s, 7, "shutdown", nullptr)["result"], nullptr);
  EXPECT_EQ(request(s, 8, "textDocument/hover", at(0, 0))["error"]["code"], -32600);
  EXPECT_FALSE(s.exited);
  send(s, {{"jsonrpc", "2.0"}, {"method", "exit"}});
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(exit_status(s), 0);

  // Exit without a shutdown still ends the session, but with status 1.
  Session abrupt;
  initialize(abrupt);
  send(abrupt, {{"jsonrpc", "2.0"}, {"method", "exit"}});
  EXPECT_TRUE(abrupt.exited);
  EXPECT_EQ(exit_status(abrupt), 1);
}

// Each case gets a new session, because the encoding is fixed at initialize and each edit must
// start from the original text.
TEST(LspDocuments, IncrementalChangesInUtf16AndUtf8) {
  struct Case {
    bool utf8;
    json range;  // start line, character, end line, character
    const char* text;
    const char* expected;
  };
  // "é" is two bytes and one UTF-16 unit; "😀" four bytes and two units.
  const std::string original = "let a = 1\nprint \"é😀x\"\nend\n";
  const Case cases[] = {
      {false, {0, 8, 0, 9}, "2", "let a = 2\nprint \"é😀x\"\nend\n"},
      {false, {1, 10, 1, 11}, "y", "let a = 1\nprint \"é😀y\"\nend\n"},
      {true, {1, 13, 1, 14}, "y", "let a = 1\nprint \"é😀y\"\nend\n"},
      {false, {0, 9, 2, 0}, "\n", "let a = 1\nend\n"},
      {false, {5, 0, 9, 0}, "rem tail\n", "let a = 1\nprint \"é😀x\"\nend\nrem tail\n"},
  };
  for (const Case& c : cases) {
    Session s;
    initialize(s, c.utf8);
    open(s, original);
    const json change = {
        {"range", {{"start", {{"line", c.range[0]}, {"character", c.range[1]}}},
                   {"end", {{"line", c.range[2]}, {"character", c.range[3]}}}}},
        {"text", c.text}};
    EXPECT_TRUE(send(s, {{"jsonrpc", "2.0"},
                         {"method", "textDocument/didChange"},
                         {"params", {{"textDocument", {{"uri", URI}, {"version", 2}}}, {"contentChanges", {change}}}}})
                    .empty());  // diagnostics wait for the quiet time
    EXPECT_EQ(s.documents[URI].text, c.expected) << c.range.dump();
    // The change's diagnostics are handed out once: the first call returns them with the version
    // of the change, 2, and the second has nothing left.
    const std::vector<std::string> due = publish_due(s);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(json::parse(due[0])["params"]["version"], 2);
    EXPECT_TRUE(publish_due(s).empty());
  }
}

TEST(LspDiagnostics, TheCheckersFindingsWithTheirNamesAndColumns) {
  Session s;
  initialize(s);
  const std::vector<json> out = open(s, "do\nlet a=1\nprint Relay1\nif a = -1\nendif\nloop\nend");
  ASSERT_EQ(out.size(), 1u);
  const json& d = out[0]["params"]["diagnostics"];
  struct Expected {
    int line;
    int character;
    const char* code;
  };
  const Expected expected[] = {{1, 4, "unknown-name"}, {2, 6, "case"}, {3, 7, "minus-one"}};
  // Counts the expected findings that were met. The break lets each count once at most, and
  // findings beyond the expected ones are allowed, since the missing END adds its own. Severity 2
  // is a warning, 1 an error.
  size_t matched = 0;
  for (const Expected& e : expected) {
    for (const json& x : d) {
      if (x["code"] == e.code && x["range"]["start"]["line"] == e.line && x["range"]["start"]["character"] == e.character) {
        matched++;
        EXPECT_EQ(x["severity"], 2);
        break;
      }
    }
  }
  EXPECT_EQ(matched, std::size(expected)) << d.dump(1);
  // The last line has no line break: END is never seen, an error.
  bool missing_end = false;
  for (const json& x : d) missing_end |= x["severity"] == 1;
  EXPECT_TRUE(missing_end) << d.dump(1);
}

// Navigation must follow the device's rule for a CALL, not the looser one an editor user may
// expect: the SUB has to stand after END and its name has to match in case.
TEST(LspNavigation, DefinitionReferencesAndHighlightFollowTheDevicesCall) {
  Session s;
  initialize(s);
  open(s, PROGRAM);
  auto line_of = [](const json& location) { return location["range"]["start"]["line"].get<int>(); };
  // CALL start_pump finds the SUB after END; CALL Start_pump finds none.
  EXPECT_EQ(line_of(request(s, 2, "textDocument/definition", at(3, 10))["result"]), 15);
  EXPECT_TRUE(request(s, 3, "textDocument/definition", at(7, 8))["result"].is_null());
  // The position is on relay2, a point and not a subroutine, so there is no definition to go to.
  EXPECT_TRUE(request(s, 4, "textDocument/definition", at(9, 8))["result"].is_null());
  // The references of stop_pump: its SUB line and two CALLs.
  const json refs = request(s, 5, "textDocument/references",
                            with(at(20, 6), "context", {{"includeDeclaration", true}}))["result"];
  std::vector<int> lines;
  for (const json& r : refs) lines.push_back(line_of(r));
  EXPECT_EQ(lines, (std::vector<int>{5, 18, 20}));
  // relay1: two stores; a: a FOR store, a read, a NEXT store.
  const json marks = request(s, 6, "textDocument/documentHighlight", at(9, 17))["result"];
  // Kind 3 marks a write and 2 a read. NEXT counts as a write because it steps the variable. The
  // size is asserted first, since indexing past the end of a const JSON array is undefined.
  ASSERT_EQ(marks.size(), 3u) << marks.dump();
  EXPECT_EQ(marks[0]["kind"], 3);
  EXPECT_EQ(marks[1]["kind"], 2);
  EXPECT_EQ(marks[2]["kind"], 3);
}

// The outline holds only blocks and subroutines: the CALLs inside the DO do not show up among its
// children. The SUB before END is listed too, even though no CALL can reach it.
TEST(LspOutline, SymbolsAndFoldingRangesOfTheBlocks) {
  Session s;
  initialize(s);
  open(s, PROGRAM);
  const json symbols = request(s, 2, "textDocument/documentSymbol", {{"textDocument", {{"uri", URI}}}})["result"];
  std::vector<std::string> top;
  for (const json& x : symbols) top.push_back(x["name"]);
  EXPECT_EQ(top, (std::vector<std::string>{"do", "early", "start_pump", "stop_pump"}));
  ASSERT_EQ(symbols[0]["children"].size(), 2u);
  EXPECT_EQ(symbols[0]["children"][0]["name"], "if input1 = 1");
  EXPECT_EQ(symbols[0]["children"][1]["name"], "for a = 1 to 3");
  EXPECT_EQ(symbols[0]["range"]["end"]["line"], 11);
  const json folds = request(s, 3, "textDocument/foldingRange", {{"textDocument", {{"uri", URI}}}})["result"];
  std::vector<std::pair<int, int>> ranges;
  for (const json& f : folds) ranges.emplace_back(f["startLine"], f["endLine"]);
  const std::vector<std::pair<int, int>> expected{{1, 10}, {2, 3}, {4, 5}, {8, 9}, {15, 18}, {20, 21}};
  EXPECT_EQ(ranges, expected);
}

TEST(LspHover, KeywordsPointsSubsWarningsAndARecentRun) {
  const std::string dir = testing::TempDir();
  // The blank is escaped in the URI but real in the names of the files written below, so the run's
  // records are found only if the server decodes the path.
  const std::string uri = "file://" + dir + "/hover%20me.bas";
  {
    std::ofstream(dir + "/hover me.jsonl")
        << "{\"offset\":1.5,\"event\":\"change\",\"name\":\"relay2\",\"old\":0,\"new\":1,\"cause\":\"step\",\"line\":10}\n"
        << "{\"offset\":2.25,\"event\":\"change\",\"name\":\"relay2\",\"old\":1,\"new\":3,\"cause\":\"step\",\"line\":10}\n";
    std::ofstream(dir + "/hover me.info") << "TN:\nSF:hover me.bas\nDA:10,42\nend_of_record\n";
  }
  Session s;
  initialize(s);
  open(s, PROGRAM, uri.c_str());
  // Gives an empty string when the server answers null, so that "no hover" can be compared like
  // any other text.
  auto hover = [&s, &uri](int id, int line, int character) {
    const json answer = request(s, id, "textDocument/hover",
                                {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}});
    return answer["result"].is_null() ? std::string() : answer["result"]["contents"]["value"].get<std::string>();
  };
  EXPECT_NE(hover(2, 8, 3).find("Counts a letter variable"), std::string::npos);
  EXPECT_NE(hover(3, 8, 13).find("Separates the start value"), std::string::npos);  // TO
  const std::string relay = hover(4, 9, 10);
  EXPECT_NE(relay.find("relay 2, 0 (off) or 1 (on)"), std::string::npos) << relay;
  EXPECT_NE(relay.find("hover me.jsonl): 3 (last change at 2.250 s)"), std::string::npos) << relay;
  EXPECT_NE(relay.find("this line ran 42 times"), std::string::npos) << relay;
  EXPECT_NE(hover(5, 3, 10).find("runs the first pump"), std::string::npos);
  EXPECT_NE(hover(6, 7, 10).find("SUBROUTINE NOT FOUND"), std::string::npos);
  EXPECT_NE(hover(7, 12, 5).find("before END"), std::string::npos);
  const std::string warned = hover(8, 7, 8);
  EXPECT_NE(warned.find("`call-target`: the device finds a SUB only after the last END"), std::string::npos) << warned;
  EXPECT_EQ(hover(9, 0, 8), "");  // inside REM's text
}

TEST(LspCompletion, KeywordsFirstSubsAfterCallNamesElsewhere) {
  Session s;
  initialize(s);
  open(s, "do\n  \n  call \n  let \nloop\nend\nsub one\nend sub\nsub two\nend sub\nsub one\nend sub\n");
  auto labels = [&s](int id, int line, int character) {
    std::vector<std::string> out;
    const json answer = request(s, id, "textDocument/completion", at(line, character));
    for (const json& item : answer["result"]) {
      out.push_back(item["label"]);
    }
    return out;
  };
  const std::vector<std::string> first = labels(2, 1, 2);
  // Exact counts, here and for the names below: adding a keyword or a name to the language's
  // tables means changing these numbers too.
  EXPECT_EQ(first.size(), 17u);
  EXPECT_EQ(first[0], "let");
  EXPECT_EQ(labels(3, 2, 7), (std::vector<std::string>{"one", "two"}));  // the second "one" is never found
  const std::vector<std::string> names = labels(4, 3, 6);
  EXPECT_EQ(names.size(), 160u);
  EXPECT_EQ(names[0], "a");
  EXPECT_EQ(names.back(), "rmt_relay20");
  const json help = request(s, 5, "textDocument/signatureHelp", at(3, 6))["result"];
  EXPECT_EQ(help["signatures"][0]["label"], "let TARGET = OPERAND [OPERATOR OPERAND]");
  // Nothing has been typed after LET yet, so the active parameter is the first, TARGET.
  EXPECT_EQ(help["activeParameter"], 0);
}

TEST(LspRename, RenamesASubAndEveryCallThatFindsItOrSaysWhyNot) {
  Session s;
  initialize(s);
  open(s, PROGRAM);
  const json edits = request(s, 2, "textDocument/rename", with(at(18, 8), "newName", "halt"))["result"];
  std::vector<int> lines;
  for (const json& e : edits["changes"][URI]) {
    lines.push_back(e["range"]["start"]["line"]);
    EXPECT_EQ(e["newText"], "halt");
  }
  EXPECT_EQ(lines, (std::vector<int>{5, 18, 20}));
  EXPECT_EQ(request(s, 3, "textDocument/prepareRename", at(15, 6))["result"]["placeholder"], "start_pump");

  struct Refusal {
    int line;
    int character;
    const char* name;
    const char* why;  // a part of the message
  };
  const Refusal refusals[] = {
      {20, 6, "start_pump", "already the name of the SUB on line 16"},
      {20, 6, "early", "already the name of the SUB on line 13"},
      {20, 6, "Start_pump", "the CALL on line 8 would then find this SUB"},
      {20, 6, "two words", "no blank"},
      {20, 6, "abcdefghijklmnopqrstu", "1 to 20 characters"},
      {12, 5, "later", "before END"},
      {7, 8, "x", "finds no SUB"},
      {9, 10, "x", "only a SUB can be renamed"},
  };
  int id = 10;
  for (const Refusal& r : refusals) {
    const json answer = request(s, id++, "textDocument/rename", with(at(r.line, r.character), "newName", r.name));
    ASSERT_TRUE(answer.contains("error")) << r.name;
    // The protocol's code for a well-formed request that could not be carried out, as distinct
    // from bad parameters (-32602).
    EXPECT_EQ(answer["error"]["code"], -32803);
    EXPECT_NE(answer["error"]["message"].get<std::string>().find(r.why), std::string::npos)
        << r.name << ": " << answer["error"]["message"];
  }
}

// The text after applying one code action's edits, which are on one line
// each or insert text.
std::string apply(std::string text, const json& edits) {
  // Applied from the last to the first, by byte offsets (ASCII here).
  std::vector<std::pair<size_t, std::pair<size_t, std::string>>> spans;
  auto offset = [&text](const json& p) {
    size_t at = 0;
    for (int line = 0; line < p["line"].get<int>(); line++) at = text.find('\n', at) + 1;
    return at + p["character"].get<size_t>();
  };
  for (const json& e : edits) {
    spans.push_back({offset(e["range"]["start"]), {offset(e["range"]["end"]), e["newText"]}});
  }
  // The offsets were all taken from the unchanged text, so going backwards keeps the earlier ones
  // valid while lengths change. This relies on the edits coming in ascending order without
  // overlap; they are not sorted here. An insertion has equal start and end and replaces nothing.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) text.replace(it->first, it->second.first - it->first, it->second.second);
  return text;
}

TEST(LspCodeActions, FixesForTheWarningsWithAnObviousFix) {
  struct Case {
    std::string text;
    int line;
    const char* title;  // the beginning of the action's title
    std::string fixed;
  };
  // Where a missing closer goes is part of the check: ENDIF has to come before the LOOP that
  // closes the outer DO, and NEXT before END, with the letter of its FOR. In a>=-1 the minus
  // belongs to the number and gets no blank after it.
  const Case cases[] = {
      {"let a=b+1\nend\n", 0, "Put blanks", "let a = b + 1\nend\n"},
      {"if a>=-1\nendif\nend\n", 0, "Put blanks", "if a >= -1\nendif\nend\n"},
      {"call Pump\nend\nsub pump\nend sub\n", 0, "Write the CALL", "call pump\nend\nsub pump\nend sub\n"},
      {"do\nif a > 0\nlet b = 1\nloop\nend\n", 1, "Add the missing ENDIF", "do\nif a > 0\nlet b = 1\nendif\nloop\nend\n"},
      {"for c = 1 to 3\nprint c\nend\n", 0, "Add the missing NEXT", "for c = 1 to 3\nprint c\nnext c\nend\n"},
      {"let a = 1\nend", 1, "Add a final line break", "let a = 1\nend\n"},
      {"\xEF\xBB\xBFlet a = 1\nend\n", 0, "Remove the byte order mark", "let a = 1\nend\n"},
  };
  for (const Case& c : cases) {
    Session s;
    // UTF-8 positions make a character a byte, which is what apply() counts. With UTF-16 the byte
    // order mark would be one unit instead of three bytes, and its removal would cut only the
    // first byte.
    initialize(s, true);
    open(s, c.text);
    // The range is an empty one at the start of the line and the context holds no diagnostics, so
    // the server has to offer the fixes from its own findings.
    const json actions = request(s, 2, "textDocument/codeAction",
                                 {{"textDocument", {{"uri", URI}}},
                                  {"range", {{"start", {{"line", c.line}, {"character", 0}}}, {"end", {{"line", c.line}, {"character", 0}}}}},
                                  {"context", {{"diagnostics", json::array()}}}})["result"];
    bool found = false;
    for (const json& a : actions) {
      // Matches only at the start of the title, because the rest can name details of the case.
      // Other actions on the line are passed over.
      if (a["title"].get<std::string>().rfind(c.title, 0) != 0) continue;
      found = true;
      EXPECT_EQ(a["kind"], "quickfix");
      EXPECT_EQ(apply(c.text, a["edit"]["changes"][URI]), c.fixed) << c.text;
    }
    EXPECT_TRUE(found) << c.text << actions.dump(1);
  }
}

TEST(LspTokensAndFormatting, SemanticTokensAndTheFormattersEdit) {
  Session s;
  initialize(s);
  open(s, "LET relay1 = a + 2 ' x\nprint \"hi\"\nEND\n");
  // Five numbers per token: lines down from the previous token, columns from it (or from the
  // line's start on a new line), length, type, modifiers. So relay1 is 0, 4, 6, 2, 0: same line, 4
  // right of LET, 6 long, type 2. PRINT opens the next line with 1, 0, 5, 0, 0.
  const json data = request(s, 2, "textDocument/semanticTokens/full", {{"textDocument", {{"uri", URI}}}})["result"]["data"];
  // keyword, point, operator, letter, operator, number, comment; string on the next line...
  const std::vector<int> expected{0, 0, 3, 0, 0,  0, 4, 6, 2, 0,  0, 7, 1, 7, 0,  0, 2, 1, 1, 0,  0, 2, 1, 7, 0,
                                  0, 2, 1, 3, 0,  0, 2, 3, 5, 0,  1, 0, 5, 0, 0,  0, 6, 4, 4, 0,  1, 0, 3, 0, 0};
  EXPECT_EQ(data.get<std::vector<int>>(), expected);
  const json edits = request(s, 3, "textDocument/formatting",
                             {{"textDocument", {{"uri", URI}}}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}})["result"];
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0]["newText"], "let relay1 = a + 2 ' x\nprint \"hi\"\nend\n");
  EXPECT_EQ(edits[0]["range"]["end"]["line"], 3);
  // A program the formatter leaves alone: no edit, and a message why.
  Session t;
  initialize(t);
  open(t, "LET a = 1\n");
  // Uses send() and not request(), which would drop the message that comes with the answer. The
  // answer itself is first and is an empty list, not an error.
  const std::vector<json> out = send(t, {{"jsonrpc", "2.0"}, {"id", 9}, {"method", "textDocument/formatting"},
                                         {"params", {{"textDocument", {{"uri", URI}}}, {"options", {{"tabSize", 2}}}}}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["result"], json::array());
  EXPECT_EQ(out[1]["method"], "window/showMessage");
}

TEST(LspRobustness, HugeAndBinaryDocumentsAreAnsweredWithoutACrash) {
  Session s;
  initialize(s);
  std::string binary(1 << 20, '\0');
  uint32_t seed = 12345;
  for (char& c : binary) {
    // A fixed seed gives the same bytes on each run. The top byte is taken because the low bits of
    // such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  // The client sends valid UTF-8: the bytes as Latin-1 code points.
  std::string text;
  // Without this, dump() would throw on invalid UTF-8 before the server saw anything. A byte from
  // 0x80 up becomes two: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
  for (unsigned char c : binary) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  const std::vector<json> out = open(s, text);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0]["params"]["diagnostics"][0]["message"].get<std::string>().find("program too large"), std::string::npos);
  int id = 2;
  for (const char* method : {"textDocument/documentSymbol", "textDocument/foldingRange", "textDocument/semanticTokens/full",
                             "textDocument/formatting"}) {
    // An empty result is fine, an error is not: a document too large to check must still be
    // answered as an open one.
    EXPECT_TRUE(request(s, id++, method, {{"textDocument", {{"uri", URI}}}, {"options", json::object()}}).contains("result"))
        << method;
  }
  EXPECT_TRUE(request(s, id++, "textDocument/hover", at(100, 3)).contains("result"));
  // A text the checker takes whole (under 32767 bytes) of every byte value.
  open(s, text.substr(0, 30000));
  EXPECT_TRUE(request(s, id++, "textDocument/references", at(5, 1)).contains("result"));
}

TEST(LspRobustness, PathologicalShapesOfTextAreAnsweredInLinearTime) {
  // Each is 150 to 300 KB; a scan that is quadratic in them would not end
  // within the test's time.
  auto repeat = [](const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; i++) out += piece;
    return out;
  };
  const std::string texts[] = {
      repeat("a ", 150000),                                    // one line of 150,000 words
      repeat("if a > 0\n", 20000) + repeat("endif\n", 20000),  // blocks nested 20,000 deep
      repeat("do\n", 50000) + repeat("endif\n", 50000),       // closers that find no opener
      "end\nsub x\nend sub\n" + repeat("call x\n", 50000),     // CALLs that each look for their SUB
      repeat("\xC3\xA9 ", 100000),                             // one line of two-byte characters
  };
  int id = 2;
  for (const std::string& text : texts) {
    // A new session for each text, so that no text is answered from what an earlier one left
    // behind.
    Session s;
    initialize(s);
    open(s, text);
    for (const char* method : {"textDocument/documentSymbol", "textDocument/foldingRange",
                               "textDocument/semanticTokens/full", "textDocument/documentHighlight",
                               "textDocument/references", "textDocument/completion", "textDocument/hover"}) {
      // One set of parameters serves all the methods; those that work on the whole document have
      // no use for the position. It lies within the first line of each text, which for two of them
      // is the entire document.
      const json answer = request(s, id++, method, at(0, 1));
      EXPECT_TRUE(answer.contains("result")) << method;
    }
  }
}

std::string repeat_text(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; i++) out += piece;
  return out;
}

// The one message of out that has method; null when none has.
json message_of(const std::vector<json>& out, const char* method) {
  for (const json& m : out) {
    if (m.contains("method") && m["method"] == method) return m;
  }
  return json();
}

TEST(LspBounds, ADocumentPastItsBoundsIsNotHeldAndEveryRequestSaysWhy) {
  const struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"lines", repeat_text("let a = a\n", DOCUMENT_LINES)},  // one line more: the empty last one
      {"bytes", std::string(DOCUMENT_BYTES + 1, 'a')},
  };
  for (const Case& c : cases) {
    Session s;
    initialize(s);
    const std::vector<json> opened = open(s, c.text);
    const json shown = message_of(opened, "window/showMessage");
    ASSERT_FALSE(shown.is_null()) << c.what;
    EXPECT_NE(shown["params"]["message"].get<std::string>().find("at most"), std::string::npos) << shown;
    EXPECT_EQ(message_of(opened, "textDocument/publishDiagnostics")["params"]["diagnostics"], json::array()) << c.what;
    int id = 2;
    for (const char* method : {"textDocument/references", "textDocument/documentHighlight",
                               "textDocument/semanticTokens/full", "textDocument/hover", "textDocument/documentSymbol"}) {
      const json answer = request(s, id++, method, at(1, 4));
      ASSERT_TRUE(answer.contains("error")) << c.what << " " << method;
      EXPECT_EQ(answer["error"]["code"], -32803) << method;
      EXPECT_NE(answer["error"]["message"].get<std::string>().find(c.what), std::string::npos) << answer;
    }
    // A change of a range cannot apply to a text not held; a whole text can.
    const json range = {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}};
    auto change = [&s](json content, int version) {
      return send(s, {{"jsonrpc", "2.0"},
                      {"method", "textDocument/didChange"},
                      {"params", {{"textDocument", {{"uri", URI}, {"version", version}}}, {"contentChanges", {content}}}}});
    };
    EXPECT_TRUE(change({{"range", range}, {"text", "let b = 1\n"}}, 2).empty());
    EXPECT_EQ(request(s, id++, "textDocument/references", at(0, 4))["error"]["code"], -32803);
    const std::vector<json> held = change({{"text", "let a = a\nend\n"}}, 3);
    EXPECT_EQ(message_of(held, "textDocument/publishDiagnostics")["params"]["version"], 3);
    EXPECT_EQ(request(s, id++, "textDocument/references", at(0, 4))["result"].size(), 2u);
    // And a change past the bounds refuses it again.
    const std::vector<json> past = change({{"text", c.text}}, 4);
    EXPECT_FALSE(message_of(past, "window/showMessage").is_null()) << c.what;
    EXPECT_EQ(request(s, id++, "textDocument/references", at(0, 4))["error"]["code"], -32803);
  }
}

TEST(LspBounds, AnAnswerPastItsBoundIsARequestFailedSayingHowMany) {
  Session s;
  initialize(s);
  // 200,002 uses of a: one more than an answer holds.
  open(s, repeat_text("let a = a\n", RESULT_ITEMS / 2 + 1));
  const struct Case {
    const char* method;
    const char* items;
  } cases[] = {
      {"textDocument/references", "references"},
      {"textDocument/documentHighlight", "highlights"},
      {"textDocument/semanticTokens/full", "semantic tokens"},
  };
  int id = 2;
  for (const Case& c : cases) {
    const json answer = request(s, id++, c.method, at(0, 4));
    ASSERT_TRUE(answer.contains("error")) << c.method;
    EXPECT_EQ(answer["error"]["code"], -32803);
    EXPECT_NE(answer["error"]["message"].get<std::string>().find("more than 200000 " + std::string(c.items)),
              std::string::npos)
        << answer;
  }
  // The server goes on: the same requests within the bound are answered.
  open(s, repeat_text("let a = a\n", 1000));
  EXPECT_EQ(request(s, id++, "textDocument/references", at(0, 4))["result"].size(), 2000u);
  EXPECT_EQ(request(s, id++, "textDocument/semanticTokens/full", at(0, 4))["result"]["data"].size(), 5u * 4000u);
}

TEST(LspBounds, OpenDocumentsAreBoundedAndAClosedOneMakesRoom) {
  Session s;
  initialize(s);
  auto uri_of = [](size_t k) { return "file:///nowhere/p" + std::to_string(k) + ".bas"; };
  for (size_t k = 0; k < OPEN_DOCUMENTS; k++) {
    EXPECT_TRUE(message_of(open(s, "end\n", uri_of(k).c_str()), "window/showMessage").is_null()) << k;
  }
  const std::string one_more = uri_of(OPEN_DOCUMENTS);
  const std::vector<json> refused = open(s, "end\n", one_more.c_str());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0]["params"]["message"].get<std::string>().find("32 documents are open"), std::string::npos)
      << refused[0];
  auto symbols = [&s](const std::string& uri) {
    return request(s, 50, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
  };
  EXPECT_EQ(symbols(one_more)["error"]["code"], -32602);
  // Open again, an open document takes its new text.
  EXPECT_TRUE(message_of(open(s, "do\nloop\n", uri_of(3).c_str()), "window/showMessage").is_null());
  EXPECT_EQ(symbols(uri_of(3))["result"].size(), 1u);
  send(s, {{"jsonrpc", "2.0"}, {"method", "textDocument/didClose"}, {"params", {{"textDocument", {{"uri", uri_of(0)}}}}}});
  EXPECT_TRUE(message_of(open(s, "end\n", one_more.c_str()), "window/showMessage").is_null());
  EXPECT_TRUE(symbols(one_more).contains("result"));
}

TEST(LspBounds, AMessageNestedTooDeepIsRefusedUnread) {
  Session s;
  initialize(s);
  open(s, PROGRAM);
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The hover request's own objects are 3 deep: params, textDocument or position.
  const struct Case {
    size_t depth;
    bool answered;
  } cases[] = {{JSON_DEPTH - 2, true}, {JSON_DEPTH - 1, false}, {10000000, false}};
  int id = 2;
  for (const Case& c : cases) {
    const std::string body = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
                             ",\"method\":\"textDocument/hover\",\"params\":{\"deep\":" + nested(c.depth) +
                             ",\"textDocument\":{\"uri\":\"" + URI + "\"},\"position\":{\"line\":8,\"character\":3}}}";
    const std::vector<std::string> out = handle(s, body);
    ASSERT_EQ(out.size(), 1u);
    const json answer = json::parse(out[0]);
    if (c.answered) {
      EXPECT_EQ(answer["id"], id) << c.depth;
      EXPECT_TRUE(answer["result"].is_object()) << c.depth;
    } else {
      EXPECT_EQ(answer["error"]["code"], -32600) << c.depth;
      EXPECT_NE(answer["error"]["message"].get<std::string>().find("more than 64 deep"), std::string::npos) << answer;
    }
    id++;
  }
  // Brackets inside strings are no nesting.
  const std::string quoted = "{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"workspace/x\",\"params\":{\"s\":\"" +
                             nested(100) + "\\\"[[[\"}}";
  EXPECT_EQ(json::parse(handle(s, quoted).at(0))["error"]["code"], -32601);
}

// The transport on files: what serve() answers to the bytes of input.
std::vector<json> serve_bytes(const std::string& input, int& status) {
  const std::string dir = testing::TempDir();
  char in_path[4096];
  char out_path[4096];
  snprintf(in_path, sizeof in_path, "%s/lsp-in-XXXXXX", dir.c_str());
  snprintf(out_path, sizeof out_path, "%s/lsp-out-XXXXXX", dir.c_str());
  const int in_fd = mkstemp(in_path);
  const int out_fd = mkstemp(out_path);
  EXPECT_EQ(write(in_fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  lseek(in_fd, 0, SEEK_SET);
  Session s;
  status = serve(in_fd, out_fd, s, 0);
  std::string output;
  lseek(out_fd, 0, SEEK_SET);
  char chunk[65536];
  ssize_t n;
  while ((n = read(out_fd, chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<size_t>(n));
  close(in_fd);
  close(out_fd);
  unlink(in_path);
  unlink(out_path);
  std::vector<json> bodies;
  size_t p = 0;
  while ((p = output.find("\r\n\r\n", p)) != std::string::npos) {
    const size_t header = output.rfind("Content-Length: ", p);
    const size_t length = std::stoul(output.substr(header + 16, p - header - 16));
    bodies.push_back(json::parse(output.substr(p + 4, length)));
    p += 4 + length;
  }
  return bodies;
}

std::string framed(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

TEST(LspTransport, AfterAnUnusableHeaderReadingStartsAgainAtTheNextContentLength) {
  const std::string initialize_body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})";
  const std::string rest = framed(initialize_body) + framed(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") +
                           framed(R"({"jsonrpc":"2.0","method":"exit"})");
  // A body of the bad message that itself looks like a request: it is dropped.
  const std::string junk = R"({"jsonrpc":"2.0","id":7,"method":"initialize"})";
  const struct Case {
    const char* what;
    std::string header;
  } cases[] = {
      {"a bad Content-Length", "Content-Length: abc\r\n\r\n"},
      {"a bad Content-Length", "Content-Length: -5\r\n\r\n"},
      {"a bad Content-Length", "CONTENT-LENGTH: 12x\r\nContent-Type: a\r\n\r\n"},
      {"without Content-Length", "Content-Type: application/json\r\n\r\n"},
  };
  for (const Case& c : cases) {
    for (const std::string& body : {junk, junk + "\r\n", std::string()}) {
      int status = -1;
      const std::vector<json> out = serve_bytes(c.header + body + rest, status);
      ASSERT_EQ(out.size(), 3u) << c.header << body;
      EXPECT_EQ(out[0]["error"]["code"], -32700);
      EXPECT_NE(out[0]["error"]["message"].get<std::string>().find(c.what), std::string::npos) << out[0];
      EXPECT_EQ(out[1]["id"], 1) << c.header << body;
      EXPECT_TRUE(out[1]["result"].contains("capabilities"));
      EXPECT_EQ(out[2]["id"], 2);
      EXPECT_EQ(status, 0);
    }
  }
}

TEST(LspHover, RecordsBesideTheDocumentAreReadOnlyWhenRegularFiles) {
  const std::string dir = testing::TempDir() + "/side-XXXXXX";
  std::vector<char> made(dir.begin(), dir.end());
  made.push_back('\0');
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const std::string folder = made.data();
  // A FIFO without a writer would block an open for ever; /dev/zero would
  // give bytes without end; a folder is no record.
  ASSERT_EQ(mkfifo((folder + "/fifo.jsonl").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((folder + "/fifo.info").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (folder + "/zero.jsonl").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (folder + "/zero.info").c_str()), 0);
  ASSERT_EQ(mkdir((folder + "/dir.jsonl").c_str(), 0700), 0);
  // A backstop against a hang: the test ends rather than wait for ever.
  alarm(120);
  for (const char* name : {"fifo", "zero", "dir"}) {
    Session s;
    initialize(s);
    const std::string uri = "file://" + folder + "/" + name + ".bas";
    open(s, PROGRAM, uri.c_str());
    const json answer = request(s, 2, "textDocument/hover",
                                {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 9}, {"character", 10}}}});
    const std::string text = answer["result"]["contents"]["value"].get<std::string>();
    EXPECT_NE(text.find("relay 2, 0 (off) or 1 (on)"), std::string::npos) << name << text;
    EXPECT_EQ(text.find("recent run"), std::string::npos) << name << text;
  }
  alarm(0);
  for (const char* name : {"fifo.jsonl", "fifo.info", "zero.jsonl", "zero.info"}) unlink((folder + "/" + name).c_str());
  rmdir((folder + "/dir.jsonl").c_str());
  rmdir(folder.c_str());
}

}  // namespace
}  // namespace basic::lsp
