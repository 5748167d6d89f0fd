// Diagnostics: the checker's findings on a document, placed on its editor
// lines, and their publication.
#include "session.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "analysis.h"
#include "fmt/format.h"
#include "parse/lines.h"
#include "parse/words.h"
#include "state/state.h"
#include "testbench/lint/lint.h"

namespace basic::lsp {

std::vector<Found> check(const std::string& text) {
  std::vector<Found> found;
  if (text.size() > static_cast<size_t>(TEXT_LIMIT)) {
    found.push_back(Found{Diagnostic{0, 0, true, -1, "file",
                                     "program too large: " + std::to_string(text.size()) + " characters; at most " +
                                         std::to_string(TEXT_LIMIT)},
                          0, 0, 0});
    return found;
  }
  const std::vector<size_t> starts = line_starts(text.data(), text.size());
  for (Diagnostic& d : lint_text(text.data(), text.size(), default_lint_settings())) {
    Found f{d, 0, 0, 0};
    if (d.line > 0 && static_cast<size_t>(d.line) <= starts.size()) {
      f.line = d.line - 1;
      const size_t start = starts[static_cast<size_t>(f.line)];
      const size_t end = line_end_of(text, start);
      const size_t at = std::min(end, start + static_cast<size_t>(d.column > 0 ? d.column - 1 : 0));
      size_t stop = at;
      while (stop < end && text[stop] != ' ' && text[stop] != '\t') stop++;
      if (stop == at) stop = end;
      f.from = static_cast<int32_t>(at - start);
      f.to = static_cast<int32_t>(stop - start);
      if (d.column == 0) {
        f.from = 0;
        f.to = static_cast<int32_t>(end - start);
      }
    }
    found.push_back(std::move(f));
  }
  return found;
}

namespace {

const char* code_of(const Diagnostic& d) {
  if (d.warning >= 0 && d.warning < WARNING_COUNT) return warning_table[static_cast<size_t>(d.warning)].name;
  return d.title != nullptr && d.title[0] != '\0' ? d.title : "error";
}

}  // namespace

json lsp_diagnostic(const View& view, const Found& f) {
  return json{{"range", view.range(f.line, f.from, f.to)},
              {"severity", f.d.error ? 1 : 2},
              {"code", code_of(f.d)},
              {"source", "basic"},
              {"message", f.d.text}};
}

json publish(const Session& session, const Document& doc) {
  const View view(session, doc.text);
  json list = json::array();
  if (doc.refused.empty()) {
    for (const Found& f : check(doc.text)) list.push_back(lsp_diagnostic(view, f));
  }
  return notification("textDocument/publishDiagnostics",
                      json{{"uri", doc.uri}, {"version", doc.version}, {"diagnostics", std::move(list)}});
}

}  // namespace basic::lsp
