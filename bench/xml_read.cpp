// Reading a project-like XML archive of about 20 MB: our reader (which builds
// the element tree) against libexpat on the same bytes, once with empty
// handlers (tokenizing only) and once building the same tree.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/xmltokens.h"
#include "base/text/convert.h"

namespace {

// Components with properties, variables, macros and text, nested a few
// levels deep, as a project archive holds them.
const std::string& Document() {
  // A function-local static, so the text is built once, on the first call, and each benchmark here
  // reads the same bytes. They all fetch it before their timed loop, so building it is not
  // measured.
  static const std::string doc = [] {
    std::string s;
    // The loop below tests the size only between components, so the text ends up to one component
    // past 20 MiB. The spare 1 MiB takes that overshoot and the closing tag without a
    // reallocation.
    s.reserve(21 << 20);
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
    s += "<head version='7' target='PIC16F877A' name='project &amp; panel' />\n";
    char buf[512];
    for (int c = 0; s.size() < (20u << 20); ++c) {
      // The multiplication is unsigned and wraps, and the mask keeps the low 24 bits, which
      // spreads the colours without a random source: c = 1 gives 0x9E3779B1, written as 0x3779B1.
      // The text is thus the same on each run.
      std::snprintf(buf, sizeof buf,
                    "<component class_type='shape' id='%d' name='cmpnt_%d' pos='%d,%d,%d' scale='1.5' "
                    "colour='0x%06X' visible='1' >\n",
                    c, c, c % 640, c % 480, c % 7, (c * 2654435761u) & 0xFFFFFF);
      s += buf;
      for (int p = 0; p < 6; ++p) {
        // The escaped angle brackets make a reader decode entities inside attribute values too: p
        // = 3 reads back as "value 3 <3>", with type 3 and flags 0x33.
        std::snprintf(buf, sizeof buf,
                      "<property name='prop_%d' type='%d' value='value %d &lt;%d&gt;' flags='0x%x' />\n", p,
                      p % 4, c * p, p, p * 17);
        s += buf;
      }
      s += "<macro name='Init' >\n<flowline class_type='flowline' >\n";
      for (int i = 0; i < 3; ++i) {
        // The two escaped bytes are one character in UTF-8 (U+00E9), so the conversion to wide
        // text also meets a multi-byte sequence.
        std::snprintf(
            buf, sizeof buf,
            "<icon class_type='calculation' id='%d' expr='x = x + %d' comment='step \xC3\xA9%d' />\n", i, i,
            i);
        s += buf;
      }
      s += "</flowline>\n</macro>\n";
      s += "<notes>Component notes with some text &amp; an entity, about sixty bytes.</notes>\n";
      s += "</component>\n";
    }
    s += "</root>\n";
    return s;
  }();
  return doc;
}

void BM_OurReader(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    XMLTokens reader;
    // The caller owns the returned tree. It is deleted with the clock stopped, so that this figure
    // covers building alone; BM_OurTreeFree times the deletion.
    XMLTokenNode* tree = reader.ParseText(doc);
    if (!tree) state.SkipWithError("parse failed");
    state.PauseTiming();
    XMLTokenNode_Delete(tree);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_OurReader)->Unit(benchmark::kMillisecond)->MinTime(3);

// Freeing the tree our reader built (the parse itself not timed).
void BM_OurTreeFree(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    state.PauseTiming();
    XMLTokens reader;
    XMLTokenNode* tree = reader.ParseText(doc);
    if (!tree) state.SkipWithError("parse failed");
    state.ResumeTiming();
    XMLTokenNode_Delete(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_OurTreeFree)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ExpatTokenizeOnly(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    // An expat parser takes one document, so each iteration makes a new one. Its creation and
    // release are timed, as the construction of our reader is.
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(
        p, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(p, [](void*, const XML_Char*, int) {});
    // The final 1 marks this as the last piece of input, so an element left open counts as an
    // error. The length is an int, which a text of about 20 MiB fits easily.
    if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("expat failed");
    XML_ParserFree(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ExpatTokenizeOnly)->Unit(benchmark::kMillisecond)->MinTime(3);

// Expat feeding the same element tree as our reader builds (wide names and
// values, text as nameless elements, trimmed).
struct TreeBuilder {
  XMLTokenNode* root = nullptr;
  XMLTokenNode* cur = nullptr;
  // Character data collected since the last tag. Expat may hand over one run of text in several
  // pieces, for instance around an entity, so it is joined here before a node is made.
  std::string text;

  // Must run while cur is still the element that holds the text. Text of white space alone, such
  // as the line breaks between tags, gives no node; "\n ab \n" has b = 2 and e = 3 and keeps the
  // two characters "ab". The buffer is emptied in either case.
  void FlushText() {
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b != std::string::npos) {
      size_t e = text.find_last_not_of(" \t\r\n");
      auto* node = new XMLTokenNode(cur, L"");
      (new XMLTokenAttr(node, L""))->AppendText(Utf8ToUtf16(std::string_view(text).substr(b, e - b + 1)));
    }
    text.clear();
  }
};

void BM_ExpatBuildingTree(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    TreeBuilder tb;
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &tb);
    XML_SetElementHandler(
        p,
        [](void* ud, const XML_Char* name, const XML_Char** attrs) {
          auto* tb = static_cast<TreeBuilder*>(ud);
          // Text before a child's start tag becomes a node ahead of that child, which keeps mixed
          // content in document order. At the top element there is no parent yet to take it.
          if (tb->cur) tb->FlushText();
          auto* el = new XMLTokenNode(tb->cur, Utf8ToUtf16(name));
          // Expat passes names and values in turn, ended by a null pointer, hence the step of two.
          for (int i = 0; attrs[i]; i += 2)
            (new XMLTokenAttr(el, Utf8ToUtf16(attrs[i])))->AppendText(Utf8ToUtf16(attrs[i + 1]));
          // Kept apart because cur climbs back up as elements close and no longer leads to the
          // tree at the end.
          if (!tb->root) tb->root = el;
          tb->cur = el;
        },
        [](void* ud, const XML_Char*) {
          auto* tb = static_cast<TreeBuilder*>(ud);
          // Flushed before moving up; the other way round, the text would land in the parent of
          // the element that held it.
          tb->FlushText();
          tb->cur = tb->cur->Parent();
        });
    XML_SetCharacterDataHandler(p, [](void* ud, const XML_Char* s, int len) {
      static_cast<TreeBuilder*>(ud)->text.append(s, static_cast<size_t>(len));
    });
    if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("expat failed");
    XML_ParserFree(p);
    state.PauseTiming();
    // Deleting the tree is left out of the time here as in BM_OurReader, so the two figures
    // compare the building alone.
    XMLTokenNode_Delete(tb.root);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ExpatBuildingTree)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
