/*
 * Reads the three inputs of a grammar tool: a Bison grammar with annotated actions, Bison's XML
 * report and a line-based list of token forms. Each public reader loads its file whole and returns
 * records in file order, independently of the other two. Grammar rules pass from YaccScanner,
 * token by token, to ReadAnnotatedRules, which hands each action to ReadAnnotation. The report is
 * driven by expat, whose callbacks fill a ReportReader. Syntax errors in the grammar and token
 * files are thrown as ToolError with path and line.
 */
#include "grammar_input.h"

#include <expat.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace grammartool {
namespace {

std::string ReadWholeFile(const std::string& path) {
  // Binary mode leaves carriage returns in the text; the scanner skips them as space and
  // RestOfLine trims them.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError{"cannot open " + path};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Being noreturn lets Next end in a call to it without returning a value.
[[noreturn]] void Fail(const std::string& path, int line, const std::string& what) {
  throw ToolError{path + ":" + std::to_string(line) + ": " + what};
}

// The cast matters: isalpha and isalnum are undefined for negative char values, which bytes above
// 127 can be.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

// A minimal reader of the rules section of a Bison file: identifiers, quoted
// literals, ":", "|", ";", "%empty", actions in braces and comments.
class YaccScanner {
 public:
  YaccScanner(std::string text, std::string path) : m_text(std::move(text)), m_path(std::move(path)) {}

  // Moves past the first "%%" at the start of a line.
  void SkipPrologue() {
    while (m_pos < m_text.size()) {
      // A "%%" in the middle of a line does not count, so prologue code may contain one.
      if ((m_pos == 0 || m_text[m_pos - 1] == '\n') && m_text.compare(m_pos, 2, "%%") == 0) {
        m_pos += 2;
        return;
      }
      if (m_text[m_pos] == '\n') ++m_line;
      ++m_pos;
    }
    Fail(m_path, m_line, "no \"%%\" before the rules");
  }

  // Next token: returns its kind ('i' identifier, 's' quoted, 'a' action,
  // 'e' %empty, 'E' end of the rules, or the punctuation character itself).
  char Next(std::string& text) {
    SkipSpace();
    // Text is filled for 'i', 's' and 'a' alone; for other kinds the caller gets it empty.
    text.clear();
    if (m_pos >= m_text.size()) return 'E';
    const char c = m_text[m_pos];
    if (c == '%') {
      // The closing "%%" is not consumed, so further calls return 'E' again and whatever follows
      // it is not read.
      if (m_text.compare(m_pos, 2, "%%") == 0) return 'E';
      if (m_text.compare(m_pos, 6, "%empty") == 0) {
        m_pos += 6;
        return 'e';
      }
      Fail(m_path, m_line, "unexpected directive in the rules");
    }
    if (c == ':' || c == '|' || c == ';') {
      ++m_pos;
      return c;
    }
    if (c == '"' || c == '\'') {
      // The quotes stay in the token, which keeps the literal "if" distinct from an identifier if.
      const size_t start = m_pos++;
      while (m_pos < m_text.size() && m_text[m_pos] != c) {
        // Steps over the escaped character, so in '\'' the middle quote does not end the literal
        // and the token is all four characters.
        if (m_text[m_pos] == '\\') ++m_pos;
        if (m_text[m_pos] == '\n') Fail(m_path, m_line, "line break in a quoted symbol");
        ++m_pos;
      }
      if (m_pos >= m_text.size()) Fail(m_path, m_line, "unterminated quoted symbol");
      ++m_pos;
      text = m_text.substr(start, m_pos - start);
      return 's';
    }
    if (c == '{') {
      int depth = 0;
      const size_t start = m_pos;
      // The first pass takes the opening brace and makes depth 1; nested pairs are balanced until
      // depth is 0 again or the text runs out.
      do {
        if (m_text[m_pos] == '{') ++depth;
        if (m_text[m_pos] == '}') --depth;
        if (m_text[m_pos] == '\n') ++m_line;
        ++m_pos;
      } while (depth > 0 && m_pos < m_text.size());
      if (depth != 0) Fail(m_path, m_line, "unbalanced action braces");
      // Drops the outer braces: "{ node Add }" is 12 characters, so 10 are kept from start + 1,
      // giving " node Add ".
      text = m_text.substr(start + 1, m_pos - start - 2);
      return 'a';
    }
    if (IsIdentStart(c)) {
      const size_t start = m_pos;
      while (m_pos < m_text.size() && IsIdentChar(m_text[m_pos])) ++m_pos;
      text = m_text.substr(start, m_pos - start);
      return 'i';
    }
    Fail(m_path, m_line, std::string("unexpected character '") + c + "'");
  }

  int Line() const { return m_line; }

 private:
  void SkipSpace() {
    while (m_pos < m_text.size()) {
      const char c = m_text[m_pos];
      // A "//" comment stops before its line break, so that break is counted here, once.
      if (c == '\n') {
        ++m_line;
        ++m_pos;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++m_pos;
      } else if (m_text.compare(m_pos, 2, "/*") == 0) {
        const size_t end = m_text.find("*/", m_pos + 2);
        if (end == std::string::npos) Fail(m_path, m_line, "unterminated comment");
        // Adds 1 for each line break inside the comment, as the jump to its end would miss them.
        for (size_t i = m_pos; i < end; ++i) m_line += m_text[i] == '\n';
        m_pos = end + 2;
      } else if (m_text.compare(m_pos, 2, "//") == 0) {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
      } else {
        return;
      }
    }
  }

  std::string m_text;
  std::string m_path;
  size_t m_pos = 0;
  // One more than the line breaks before m_pos. Code that moves m_pos past a line break must raise
  // it, or reported lines drift.
  int m_line = 1;
};

// Splits the action at blanks and accepts it when the expected words are there and reading one
// more fails. "node" without a name, "pass x" and an empty action all end in the error, reported
// at the line of the alternative.
void ReadAnnotation(const std::string& action, AnnotatedRule& rule, const std::string& path) {
  std::istringstream words(action);
  std::string word, name, extra;
  words >> word;
  if (word == "node" && (words >> name) && !(words >> extra)) {
    rule.makes = RuleMakes::kNode;
    rule.nodeName = name;
  } else if (word == "nameless" && !(words >> extra)) {
    rule.makes = RuleMakes::kNameless;
  } else if (word == "pass" && !(words >> extra)) {
    rule.makes = RuleMakes::kPass;
  } else {
    Fail(path, rule.line, "the action must be \"node NAME\", \"nameless\" or \"pass\", not {" + action + "}");
  }
}

}  // namespace

// Returns one record per alternative, so "a: b {pass} | c {pass};" gives two rules with lhs a. On
// each turn of the outer loop, kind and text hold the first token of a rule not yet handled.
std::vector<AnnotatedRule> ReadAnnotatedRules(const std::string& path) {
  YaccScanner scan(ReadWholeFile(path), path);
  scan.SkipPrologue();
  std::vector<AnnotatedRule> rules;
  std::string text;
  char kind = scan.Next(text);
  while (kind != 'E') {
    if (kind != 'i') Fail(path, scan.Line(), "a rule must begin with its nonterminal");
    // Copied because the next call to Next overwrites text.
    const std::string lhs = text;
    if (scan.Next(text) != ':') Fail(path, scan.Line(), "\":\" expected after " + lhs);
    for (;;) {
      AnnotatedRule rule;
      rule.lhs = lhs;
      // Taken just after ":" or "|", before blanks are skipped, so an alternative that starts on
      // the following line is reported at its separator's line.
      rule.line = scan.Line();
      bool annotated = false, empty = false;
      for (kind = scan.Next(text); kind == 'i' || kind == 's' || kind == 'e' || kind == 'a';
           kind = scan.Next(text)) {
        // Rejects symbols or a second action after the first, so Bison's mid-rule actions are not
        // accepted.
        if (annotated) Fail(path, scan.Line(), "the action must end the alternative");
        if (kind == 'a') {
          ReadAnnotation(text, rule, path);
          annotated = true;
        } else if (kind == 'e') {
          empty = true;
        } else {
          rule.rhs.push_back(text);
        }
      }
      if (!annotated) Fail(path, rule.line, "an alternative of " + lhs + " has no action");
      // An alternative without symbols is accepted with or without %empty; the marker is checked
      // but not stored, and an empty rhs is what tells the caller.
      if (empty && !rule.rhs.empty()) Fail(path, rule.line, "%empty in a non-empty alternative");
      rules.push_back(std::move(rule));
      if (kind == '|') continue;
      if (kind != ';') Fail(path, scan.Line(), "\";\" or \"|\" expected in the rules of " + lhs);
      break;
    }
    kind = scan.Next(text);
  }
  return rules;
}

// ---- Bison's XML report -----------------------------------------------------

namespace {

// Collects the report while expat walks the document. The stack of open elements tells apart equal
// names in different places, and chars gathers text since the last tag.
struct ReportReader {
  BisonReport report;
  std::vector<std::string> path;  // open elements
  std::string chars;
  bool inRules = false;

  static std::string Attr(const char** attrs, const char* name) {
    // Expat passes names and values in turn, ended by a null pointer; a missing attribute reads as
    // an empty string.
    for (int i = 0; attrs[i]; i += 2)
      if (std::string(attrs[i]) == name) return attrs[i + 1];
    return std::string();
  }

  void Start(const std::string& name, const char** attrs) {
    chars.clear();
    const std::string parent = path.empty() ? std::string() : path.back();
    path.push_back(name);
    if (name == "rule" && parent == "rules") {
      ReportRule rule;
      rule.number = std::stoi(Attr(attrs, "number"));
      report.rules.push_back(rule);
    } else if (name == "terminal") {
      report.terminals.push_back(Attr(attrs, "name"));
    } else if (name == "nonterminal") {
      report.nonterminals.push_back(Attr(attrs, "name"));
    } else if (name == "state") {
      ReportState state;
      state.number = std::stoi(Attr(attrs, "number"));
      // Each state's number must equal its index, so states can be looked up by number directly.
      if (state.number != static_cast<int>(report.states.size()))
        throw ToolError{"report states out of order"};
      report.states.push_back(state);
    } else if (name == "transition") {
      ReportTransition t;
      const std::string type = Attr(attrs, "type");
      if (type != "shift" && type != "goto") throw ToolError{"unknown transition type " + type};
      t.shift = type == "shift";
      t.symbol = Attr(attrs, "symbol");
      t.state = std::stoi(Attr(attrs, "state"));
      // Transitions and reductions are nested in their state, so they belong to the last one
      // added.
      report.states.back().transitions.push_back(t);
    } else if (name == "reduction") {
      ReportReduction r;
      r.symbol = Attr(attrs, "symbol");
      // Kept as text because Bison writes "accept" here for the accepting action instead of a rule
      // number.
      r.rule = Attr(attrs, "rule");
      // A missing attribute counts as enabled.
      r.enabled = Attr(attrs, "enabled") != "false";
      report.states.back().reductions.push_back(r);
    }
  }

  void End(const std::string& name) {
    // Popped first, so that the top of the stack is the parent of the closing element.
    path.pop_back();
    const std::string parent = path.empty() ? std::string() : path.back();
    if (name == "lhs" && parent == "rule" && !report.rules.empty()) {
      report.rules.back().lhs = chars;
    } else if (name == "symbol" && parent == "rhs" && path.size() >= 2 && path[path.size() - 2] == "rule") {
      report.rules.back().rhs.push_back(chars);
    }
    chars.clear();
  }
};

}  // namespace

BisonReport ReadBisonReport(const std::string& path) {
  const std::string xml = ReadWholeFile(path);
  ReportReader reader;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(
      parser,
      [](void* user, const XML_Char* name, const XML_Char** attrs) {
        static_cast<ReportReader*>(user)->Start(name, attrs);
      },
      [](void* user, const XML_Char* name) { static_cast<ReportReader*>(user)->End(name); });
  // Expat may deliver one run of text in several pieces, without a terminating null, so each is
  // appended by its length.
  XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* s, int len) {
    static_cast<ReportReader*>(user)->chars.append(s, static_cast<size_t>(len));
  });
  // The final 1 marks this as the last piece of input, so a document that is cut short is an
  // error.
  const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  // Must be read before the parser is freed, since the code comes from it.
  const std::string error = ok ? std::string() : XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  if (!ok) throw ToolError{path + ": " + error};
  return reader.report;
}

// ---- token forms -------------------------------------------------------------

namespace {

// The rest of a line without the blanks around it: a pattern may hold blanks.
std::string RestOfLine(std::istringstream& words) {
  std::string rest;
  std::getline(words, rest);
  const size_t first = rest.find_first_not_of(" \t");
  // Blank rests come back empty, which callers report as a missing pattern.
  if (first == std::string::npos) return std::string();
  const size_t last = rest.find_last_not_of(" \t\r");
  return rest.substr(first, last - first + 1);
}

}  // namespace

std::vector<TokenForm> ReadTokenForms(const std::string& path) {
  std::istringstream in(ReadWholeFile(path));
  std::vector<TokenForm> forms;
  std::string line;
  int number = 0;
  bool skipsBegun = false;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string word;
    // The line is counted before this test, so blank and comment lines keep later numbers right. A
    // "#" starts a comment just as the first non-blank character; inside a pattern it is kept.
    if (!(words >> word) || word[0] == '#') continue;
    TokenForm form;
    form.line = number;
    std::string rest;
    if (word == "literal") {
      form.kind = TokenKind::kLiteral;
      // A literal is a single word, so a spelling with a blank in it is rejected.
      if (!(words >> form.name) || (words >> rest)) Fail(path, number, "literal SPELLING expected");
    } else if (word == "class") {
      form.kind = TokenKind::kClass;
      if (!(words >> form.name)) Fail(path, number, "class NAME PATTERN expected");
      form.pattern = RestOfLine(words);
      if (form.pattern.empty()) Fail(path, number, "class NAME PATTERN expected");
    } else if (word == "end") {
      form.kind = TokenKind::kEnd;
      if (words >> rest) Fail(path, number, "end takes nothing");
    } else if (word == "skip") {
      form.kind = TokenKind::kSkip;
      form.pattern = RestOfLine(words);
      if (form.pattern.empty()) Fail(path, number, "skip PATTERN expected");
    } else {
      Fail(path, number, "unknown line kind " + word);
    }
    // Keeps the terminals, "end" included, as one unbroken run at the front of the result, with
    // the skip forms after them.
    if (form.kind == TokenKind::kSkip) {
      skipsBegun = true;
    } else if (skipsBegun) {
      Fail(path, number, "terminals must come before the skip forms");
    }
    forms.push_back(std::move(form));
  }
  return forms;
}

}  // namespace grammartool
