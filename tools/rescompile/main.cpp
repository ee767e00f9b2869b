// belvor-rescompile: compiles the resource sources of one interface language
// (a folder languages/<code>/) into its resource file Quor<code>.res.
//
//   belvor-rescompile <source folder> <output file>
//
// The folder holds strings.txt (one string a line: the id, blanks, the text,
// with \n, \t and \\ as escapes) and any number of *.rc files of blocks:
//
//   menu <id> { popup "<text>" { item <cmd> "<text>" [grayed] [checked]
//                                separator  popup ... } ... }
//   accelerators <id> { <cmd> <key> [ctrl] [shift] [alt] ... }
//       key: a quoted character ("O") or a key name (F5, Delete, Insert,
//       Escape, Return, Space, Tab, Back, Home, End, PageUp, PageDown,
//       Left, Right, Up, Down, Plus, Minus)
//   toolbar <id> <width> <height> [images <bitmap id>]
//           { button <cmd> { <shapes> } separator ... }
//       also makes the bitmap (<id> unless named): the button images side
//       by side in order
//   bitmap <id> <width> <height> [grey] [background <colour>] { <shapes> }
//       grey: an 8-bit image with a grey colour table
//   picture <id> <width> <height> [background <colour>] { <shapes> }
//   cursor <id> <width> <height> hotspot <x> <y> { <shapes> }
//   dialog <id> <width> <height> "<caption>" font "<face>" <points>
//       { <kind> <id> <x> <y> <width> <height> "<text>" ... }
//       kind: static, edit, button, default, picture, group, check, radio,
//       droplist
//
// Shapes draw on a transparent image (or on the background colour), in
// pixels, anti-aliased:
//   fill <colour> | rect x y w h <colour> | frame x y w h <colour> <pen>
//   ellipse x y w h <colour> | ring x y w h <colour> <pen>
//   line x1 y1 x2 y2 <colour> <pen> | poly <colour> ( x y x y ... )
//   outline <colour> <pen> ( x y x y ... )
// Colours are #rrggbb or #aarrggbb. "#" starts a comment outside quotes.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sys/resfile.h"

namespace {

using bvsys::ResourceData;

// `number` is set for kNumber alone. A kColour holds its hex digits without the "#", and a kText
// holds its text with the escapes already resolved.
struct Token {
  enum Kind { kWord, kNumber, kText, kColour, kOpen, kClose, kLParen, kRParen, kEnd } kind;
  std::string text;
  long number = 0;
  int line = 0;
};

// Ends the whole run: main catches the exception, prints it and returns 1. Being noreturn, it lets
// functions such as KeyOf end without a return value.
[[noreturn]] void Fail(const std::string& where, int line, const std::string& what) {
  throw std::runtime_error(where + ":" + std::to_string(line) + ": " + what);
}

// Cuts the whole source into tokens before any parsing and closes the list with one kEnd token,
// which lets the parser look at the next token without a bounds check.
std::vector<Token> Tokenise(const std::string& src, const std::string& where) {
  std::vector<Token> out;
  int line = 1;
  std::size_t i = 0;
  while (i < src.size()) {
    const char c = src[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#' && i + 1 < src.size() && std::isxdigit(static_cast<unsigned char>(src[i + 1])) &&
               (out.empty() || out.back().kind != Token::kEnd)) {
      // A colour when six or eight hex digits follow, else a comment.
      std::size_t j = i + 1;
      while (j < src.size() && std::isxdigit(static_cast<unsigned char>(src[j]))) ++j;
      // "#1e90ff" has six hex digits and is a colour; "#add a note" has three and is a comment.
      // "#1e90ffz" is a comment too, since a letter follows the digits. A comment whose first word
      // is six or eight hex digits would read as a colour; a blank after the "#" makes it a
      // comment in any case.
      if ((j - i - 1 == 6 || j - i - 1 == 8) && (j == src.size() || !std::isalnum(static_cast<unsigned char>(src[j])))) {
        out.push_back({Token::kColour, src.substr(i + 1, j - i - 1), 0, line});
        i = j;
      } else {
        while (i < src.size() && src[i] != '\n') ++i;
      }
    } else if (c == '#') {
      while (i < src.size() && src[i] != '\n') ++i;
    } else if (c == '"') {
      std::string text;
      ++i;
      while (i < src.size() && src[i] != '"') {
        // Texts stay on one line, so a forgotten quote is reported where it is missing and does
        // not swallow the following lines.
        if (src[i] == '\n') Fail(where, line, "text runs past the end of the line");
        if (src[i] == '\\' && i + 1 < src.size()) {
          const char e = src[++i];
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          text += src[i];
        }
        ++i;
      }
      if (i >= src.size()) Fail(where, line, "unterminated text");
      ++i;
      out.push_back({Token::kText, text, 0, line});
    } else if (c == '{' || c == '}' || c == '(' || c == ')') {
      out.push_back({c == '{' ? Token::kOpen : c == '}' ? Token::kClose : c == '(' ? Token::kLParen : Token::kRParen,
                     std::string(1, c), 0, line});
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
      // Numbers are whole, with an optional sign. In "1.5" the number ends after the 1 and the
      // point is then refused as an unexpected character.
      std::size_t j = i + 1;
      while (j < src.size() && std::isdigit(static_cast<unsigned char>(src[j]))) ++j;
      out.push_back({Token::kNumber, src.substr(i, j - i), std::stol(src.substr(i, j - i)), line});
      i = j;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t j = i;
      while (j < src.size() && (std::isalnum(static_cast<unsigned char>(src[j])) || src[j] == '_')) ++j;
      out.push_back({Token::kWord, src.substr(i, j - i), 0, line});
      i = j;
    } else {
      Fail(where, line, std::string("unexpected character '") + c + "'");
    }
  }
  out.push_back({Token::kEnd, "", 0, line});
  return out;
}

// A recursive descent parser with one method for each block type. Each method takes its tokens in
// source order and stores straight into the ResourceData, which the parsers of all source files
// share, so the files add up to one set of resources.
class Parser {
 public:
  Parser(std::vector<Token> tokens, std::string where, ResourceData& data)
      : t_(std::move(tokens)), where_(std::move(where)), data_(data) {}

  void File() {
    while (Peek().kind != Token::kEnd) {
      const std::string what = Word();
      if (what == "menu") Menu();
      else if (what == "accelerators") Accelerators();
      else if (what == "toolbar") Toolbar();
      else if (what == "bitmap") Bitmap(false);
      else if (what == "picture") Bitmap(true);
      else if (what == "cursor") Cursor();
      else if (what == "dialog") Dialog();
      else Fail(where_, Prev().line, "unknown block '" + what + "'");
    }
  }

 private:
  const Token& Peek() const { return t_[pos_]; }
  // The token taken last, which gives error messages the right line after a value has been read
  // and found wrong.
  const Token& Prev() const { return t_[pos_ == 0 ? 0 : pos_ - 1]; }
  // Takes the next token if it has the wanted kind and throws otherwise. The reference stays valid
  // because the token list does not change after construction.
  const Token& Next(Token::Kind kind, const char* what) {
    if (Peek().kind != kind) Fail(where_, Peek().line, std::string("expected ") + what);
    return t_[pos_++];
  }
  std::string Word() { return Next(Token::kWord, "a word").text; }
  long Number() { return Next(Token::kNumber, "a number").number; }
  std::string Text() { return Next(Token::kText, "a quoted text").text; }
  void Open() { Next(Token::kOpen, "'{'"); }
  // Serves as the loop condition of each block: takes the "}" and returns true, or returns false
  // with nothing taken. It throws at the end of the source, so an unclosed block cannot loop on.
  bool Close() {
    if (Peek().kind == Token::kClose) {
      ++pos_;
      return true;
    }
    if (Peek().kind == Token::kEnd) Fail(where_, Peek().line, "missing '}'");
    return false;
  }
  // Looks without taking; the caller moves pos_ on when the word is one it wants.
  bool IsWord(const char* w) const { return Peek().kind == Token::kWord && Peek().text == w; }
  // The range check makes the later casts to uint16_t for commands lossless.
  uint32_t Id() {
    const long n = Number();
    if (n < 0 || n > 0xFFFF) Fail(where_, Prev().line, "ids are 0 to 65535");
    return static_cast<uint32_t>(n);
  }
  // Six digits give an opaque colour. With eight, the first two are the alpha: 80ff0000 is red at
  // alpha 128.
  QColor Colour() {
    const std::string hex = Next(Token::kColour, "a colour").text;
    const unsigned long v = std::stoul(hex, nullptr, 16);
    if (hex.size() == 6) return QColor(int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255));
    return QColor(int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255), int((v >> 24) & 255));
  }
  // Reads x in a statement of its own so that it is sure to be taken before y. A missing ")" or an
  // odd count of numbers ends in Number's error; an empty list is accepted.
  std::vector<QPointF> Points() {
    Next(Token::kLParen, "'('");
    std::vector<QPointF> pts;
    while (Peek().kind != Token::kRParen) {
      const double x = static_cast<double>(Number());
      pts.emplace_back(x, static_cast<double>(Number()));
    }
    ++pos_;
    return pts;
  }

  // Fills `items` from one block and calls itself for each popup. A popup's own items are complete
  // before it is moved into the list.
  void MenuItems(std::vector<bvsys::ResMenuItem>& items, int depth) {
    Open();
    while (!Close()) {
      const std::string kind = Word();
      bvsys::ResMenuItem item;
      if (kind == "popup") {
        item.flags = bvsys::kMenuPopup;
        item.text = Text();
        // The outermost block has depth 0. A block at depth kMaxMenuDepth may still hold items and
        // separators but no further popup, which also bounds the recursion.
        if (depth >= bvsys::kMaxMenuDepth) Fail(where_, Prev().line, "menu nested too deeply");
        MenuItems(item.items, depth + 1);
      } else if (kind == "item") {
        item.id = Id();
        item.text = Text();
        // The flags may come in either order, and repeating one changes nothing.
        for (;;) {
          if (IsWord("grayed")) item.flags |= bvsys::kMenuGrayed;
          else if (IsWord("checked")) item.flags |= bvsys::kMenuChecked;
          else break;
          ++pos_;
        }
      } else if (kind == "separator") {
        item.flags = bvsys::kMenuSeparator;
      } else {
        Fail(where_, Prev().line, "expected popup, item or separator");
      }
      items.push_back(std::move(item));
    }
  }

  void Menu() {
    const uint32_t id = Id();
    // A second menu block with the same id adds its items to those already there; accelerator
    // tables behave the same way.
    MenuItems(data_.menus[id], 0);
  }

  // Turns a quoted character or a key name into a Windows virtual-key code. Tokens of other kinds,
  // the end token among them, fall through to the error.
  uint16_t KeyOf(const Token& tok) {
    if (tok.kind == Token::kText) {
      if (tok.text.size() != 1) Fail(where_, tok.line, "a key text is one character");
      // Virtual-key codes of letters are those of the capitals, so "o" and "O" both give 0x4F.
      return static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(tok.text[0])));
    }
    static const std::map<std::string, uint16_t> kNames = {
        {"Back", 0x08},  {"Tab", 0x09},   {"Return", 0x0D}, {"Escape", 0x1B}, {"Space", 0x20},
        {"PageUp", 0x21}, {"PageDown", 0x22}, {"End", 0x23}, {"Home", 0x24},  {"Left", 0x25},
        {"Up", 0x26},    {"Right", 0x27}, {"Down", 0x28},   {"Insert", 0x2D}, {"Delete", 0x2E},
        {"Plus", 0xBB},  {"Minus", 0xBD}};
    if (tok.kind == Token::kWord) {
      auto it = kNames.find(tok.text);
      if (it != kNames.end()) return it->second;
      if (tok.text.size() >= 2 && tok.text[0] == 'F') {
        const int n = std::atoi(tok.text.c_str() + 1);
        // F1 to F24 have consecutive codes from 0x70, so F5 gives 0x70 + 5 - 1 = 0x74.
        if (n >= 1 && n <= 24) return static_cast<uint16_t>(0x70 + n - 1);
      }
    }
    Fail(where_, tok.line, "unknown key '" + tok.text + "'");
  }

  void Accelerators() {
    const uint32_t id = Id();
    AcceleratorTable& table = data_.accelerators[id];
    Open();
    while (!Close()) {
      ACCEL a{};
      a.cmd = static_cast<uint16_t>(Id());
      // Taken without a check of its kind because a key may be a text or a word; KeyOf throws for
      // the rest, so the parser does not run on past the end token.
      a.key = KeyOf(t_[pos_++]);
      a.fVirt = FVIRTKEY;
      for (;;) {
        if (IsWord("ctrl")) a.fVirt |= FCONTROL;
        else if (IsWord("shift")) a.fVirt |= FSHIFT;
        else if (IsWord("alt")) a.fVirt |= FALT;
        else break;
        ++pos_;
      }
      table.push_back(a);
    }
  }

  // Draws the shapes of one { ... } block onto `painter`.
  void Shapes(QPainter& painter, const QRect& area) {
    Open();
    painter.save();
    // The clip is set before the move of the origin and so is in the image's coordinates. The
    // shapes then count from the corner of `area` and cannot draw outside it. save and restore
    // keep both from the caller.
    painter.setClipRect(area);
    painter.translate(area.topLeft());
    painter.setRenderHint(QPainter::Antialiasing, true);
    while (!Close()) {
      const std::string shape = Word();
      auto num = [&] { return static_cast<double>(Number()); };
      if (shape == "fill") {
        painter.fillRect(QRect(0, 0, area.width(), area.height()), Colour());
      } else if (shape == "rect") {
        // Each number goes into a variable first, because declarators are evaluated from left to
        // right. Calls to num() as arguments of the rectangle would have no fixed order and could
        // mix up the tokens.
        const double x = num(), y = num(), w = num(), h = num();
        painter.fillRect(QRectF(x, y, w, h), Colour());
      } else if (shape == "frame" || shape == "ring") {
        const double x = num(), y = num(), w = num(), h = num();
        const QColor c = Colour();
        // The pen runs centred on the outline: "frame 1 1 10 10" with a pen of 2 covers 0 to 12 on
        // both axes. The mitre join keeps the corners square.
        QPen pen(c, num());
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        if (shape == "frame") painter.drawRect(QRectF(x, y, w, h));
        else painter.drawEllipse(QRectF(x, y, w, h));
      } else if (shape == "ellipse") {
        const double x = num(), y = num(), w = num(), h = num();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Colour());
        painter.drawEllipse(QRectF(x, y, w, h));
      } else if (shape == "line") {
        const double x1 = num(), y1 = num(), x2 = num(), y2 = num();
        const QColor c = Colour();
        QPen pen(c, num());
        // Round caps reach half the pen width beyond both end points.
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
      } else if (shape == "poly") {
        const QColor c = Colour();
        const std::vector<QPointF> pts = Points();
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        // Qt closes the polygon itself, so the first point need not be repeated. With its default
        // odd-even rule, areas that the outline covers twice stay unfilled.
        painter.drawPolygon(pts.data(), static_cast<int>(pts.size()));
      } else if (shape == "outline") {
        const QColor c = Colour();
        QPen pen(c, num());
        pen.setJoinStyle(Qt::RoundJoin);
        const std::vector<QPointF> pts = Points();
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Unlike a polygon, a polyline stays open; a closed outline has to repeat its first point.
        painter.drawPolyline(pts.data(), static_cast<int>(pts.size()));
      } else {
        Fail(where_, Prev().line, "unknown shape '" + shape + "'");
      }
    }
    painter.restore();
  }

  // Dialogs use this too, so the limit on image sides also bounds their width and height.
  QSize Size() {
    const long w = Number(), h = Number();
    if (w < 1 || h < 1 || w > bvsys::kMaxResourceImageSide || h > bvsys::kMaxResourceImageSide)
      Fail(where_, Prev().line, "image size out of range");
    return QSize(static_cast<int>(w), static_cast<int>(h));
  }

  // Copies a drawn image into the program's image type, as 8-bit grey or as 32-bit with alpha. The
  // conversion to ARGB32 undoes the premultiplied alpha used for drawing, so the pixels carry
  // plain colour values.
  static bvgfx::CImage ToImage(const QImage& drawn, bool grey) {
    bvgfx::CImage out;
    const QImage img = drawn.convertToFormat(QImage::Format_ARGB32);
    out.Create(img.width(), -img.height(), grey ? 8 : 32);
    if (grey) {
      bvgfx::RGBQUAD table[256];
      // A straight ramp, so that a pixel's index equals its brightness.
      for (int i = 0; i < 256; ++i)
        table[i].rgbBlue = table[i].rgbGreen = table[i].rgbRed = static_cast<uint8_t>(i);
      out.SetColorTable(0, 256, table);
    } else {
      out.SetHasAlphaChannel(true);
    }
    for (int y = 0; y < img.height(); ++y) {
      const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      uint8_t* dst = out.GetPixelAddress(0, y);
      for (int x = 0; x < img.width(); ++x) {
        if (grey) {
          // The grey image has no alpha, so transparency darkens towards black: grey 200 at alpha
          // 128 gives 200 * 128 / 255 = 100.
          dst[x] = static_cast<uint8_t>(qGray(row[x]) * qAlpha(row[x]) / 255);
        } else {
          const uint32_t v = row[x];
          // Bytes go out as blue, green, red, alpha. Shifting them out of the value makes this
          // independent of the machine's byte order.
          dst[4 * x] = static_cast<uint8_t>(v);
          dst[4 * x + 1] = static_cast<uint8_t>(v >> 8);
          dst[4 * x + 2] = static_cast<uint8_t>(v >> 16);
          dst[4 * x + 3] = static_cast<uint8_t>(v >> 24);
        }
      }
    }
    return out;
  }

  void Toolbar() {
    const uint32_t id = Id();
    const QSize size = Size();
    bvsys::ResToolbar& bar = data_.toolbars[id];
    bar.width = static_cast<uint16_t>(size.width());
    bar.height = static_cast<uint16_t>(size.height());
    // The strip is stored under the toolbar's own id unless "images" names another.
    uint32_t image_id = id;
    if (IsWord("images")) {
      ++pos_;
      image_id = Id();
    }
    // Button images are drawn one after the other and laid side by side.
    std::vector<QImage> images;
    Open();
    while (!Close()) {
      const std::string what = Word();
      if (what == "separator") {
        // A separator is command 0 and adds no image, so positions in the strip count buttons
        // only: button, separator, button gives three commands but two images.
        bar.commands.push_back(0);
      } else if (what == "button") {
        bar.commands.push_back(static_cast<uint16_t>(Id()));
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter painter(&img);
        Shapes(painter, QRect(QPoint(0, 0), size));
        painter.end();
        images.push_back(img);
      } else {
        Fail(where_, Prev().line, "expected button or separator");
      }
    }
    // Without a button the strip would have no width.
    if (images.empty()) Fail(where_, Prev().line, "a toolbar needs a button");
    // Three buttons 16 wide make a strip of 48, with the third image at x = 32.
    QImage strip(size.width() * static_cast<int>(images.size()), size.height(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    for (std::size_t i = 0; i < images.size(); ++i)
      painter.drawImage(static_cast<int>(i) * size.width(), 0, images[i]);
    painter.end();
    // Shares its ids with the bitmap blocks; whichever comes later replaces the earlier image.
    data_.bitmaps[image_id] = ToImage(strip, false);
  }

  void Bitmap(bool picture) {
    const uint32_t id = Id();
    const QSize size = Size();
    bool grey = false;
    QColor background(Qt::transparent);
    for (;;) {
      // For a picture the word "grey" is left unread, so Shapes then fails on it with "expected
      // '{'".
      if (IsWord("grey") && !picture) {
        ++pos_;
        grey = true;
      } else if (IsWord("background")) {
        ++pos_;
        background = Colour();
      } else {
        break;
      }
    }
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // The background goes in before the shapes, which blend over it.
    img.fill(background);
    QPainter painter(&img);
    Shapes(painter, QRect(QPoint(0, 0), size));
    painter.end();
    (picture ? data_.pictures : data_.bitmaps)[id] = ToImage(img, grey);
  }

  void Cursor() {
    const uint32_t id = Id();
    const QSize size = Size();
    if (Word() != "hotspot") Fail(where_, Prev().line, "expected hotspot");
    bvsys::ResCursor& cur = data_.cursors[id];
    cur.hot_x = static_cast<int>(Number());
    cur.hot_y = static_cast<int>(Number());
    // The hot spot must be a pixel of the image: for a cursor 32 wide, x runs from 0 to 31.
    if (cur.hot_x < 0 || cur.hot_y < 0 || cur.hot_x >= size.width() || cur.hot_y >= size.height())
      Fail(where_, Prev().line, "hot spot outside the cursor");
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    Shapes(painter, QRect(QPoint(0, 0), size));
    painter.end();
    cur.image = ToImage(img, false);
  }

  void Dialog() {
    const uint32_t id = Id();
    bvsys::ResDialog& d = data_.dialogs[id];
    const QSize size = Size();
    d.width = size.width();
    d.height = size.height();
    d.caption = Text();
    if (Word() != "font") Fail(where_, Prev().line, "expected font");
    d.font = Text();
    d.points = static_cast<int>(Number());
    static const std::map<std::string, bvsys::ResControlKind> kKinds = {
        {"static", bvsys::ResControlKind::kStatic},   {"edit", bvsys::ResControlKind::kEdit},
        {"button", bvsys::ResControlKind::kButton},   {"default", bvsys::ResControlKind::kDefaultButton},
        {"picture", bvsys::ResControlKind::kPicture}, {"group", bvsys::ResControlKind::kGroupBox},
        {"check", bvsys::ResControlKind::kCheckBox},  {"radio", bvsys::ResControlKind::kRadioButton},
        {"droplist", bvsys::ResControlKind::kDropList}};
    Open();
    // Controls are kept in the order in which the source lists them.
    while (!Close()) {
      const std::string kind = Word();
      auto it = kKinds.find(kind);
      if (it == kKinds.end()) Fail(where_, Prev().line, "unknown control kind '" + kind + "'");
      bvsys::ResControl c;
      c.kind = it->second;
      c.id = Id();
      c.x = static_cast<int>(Number());
      c.y = static_cast<int>(Number());
      c.width = static_cast<int>(Number());
      c.height = static_cast<int>(Number());
      c.text = Text();
      d.controls.push_back(std::move(c));
    }
  }

  std::vector<Token> t_;
  // Index of the next token to read.
  std::size_t pos_ = 0;
  std::string where_;
  // Owned by the caller, so it must outlive the parser.
  ResourceData& data_;
};

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads the string list line by line, without Tokenise, as the texts stand unquoted. A "#" starts
// a comment only as the first character of a line; further on it belongs to the text.
void Strings(const std::filesystem::path& path, ResourceData& data) {
  std::istringstream in(ReadWhole(path));
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines and comments are skipped, so that messages give the true line.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::size_t i = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    // At most five digits are let through, so stoul cannot overflow. 123456 fails here; 70000
    // passes and fails the range check below. An id followed by blanks alone is accepted and gives
    // an empty text.
    if (i == 0 || i > 5 || i >= line.size() || (line[i] != ' ' && line[i] != '\t'))
      Fail(path.string(), number, "expected an id, a blank and the text");
    const unsigned long id = std::stoul(line.substr(0, i));
    if (id > 0xFFFF) Fail(path.string(), number, "ids are 0 to 65535");
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string text;
    for (; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char e = line[++i];
        // Knows \r besides the escapes of quoted texts. A backslash at the very end of the line
        // stays as it is.
        text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      } else {
        text += line[i];
      }
    }
    // emplace leaves an existing entry alone and reports it, so a repeated id is an error instead
    // of a silent replacement.
    if (!data.strings.emplace(static_cast<uint32_t>(id), text).second)
      Fail(path.string(), number, "string " + std::to_string(id) + " is given twice");
  }
}

}  // namespace

// Returns 2 for wrong usage, 1 for any failure and 0 when the file is in place.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: belvor-rescompile <source folder> <output file>\n");
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    ResourceData data;
    std::vector<std::filesystem::path> sources;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) sources.push_back(entry.path());
    // Directory iteration has no fixed order. Sorting makes runs repeatable and settles which
    // source comes last when two define a bitmap of the same id.
    std::sort(sources.begin(), sources.end());
    for (const auto& path : sources) {
      // Files that are neither strings.txt nor *.rc are passed over.
      if (path.filename() == "strings.txt") Strings(path, data);
      else if (path.extension() == ".rc") Parser(Tokenise(ReadWhole(path), path.string()), path.string(), data).File();
    }
    const std::string bytes = bvsys::WriteResourceFile(data);
    // Checked with the program's own reader before it is written.
    ResourceData check;
    std::string error;
    // Only the reader's verdict counts; what it read into `check` is dropped.
    if (!bvsys::ReadResourceFile(bytes, check, error)) throw std::runtime_error("written file refused: " + error);
    // The output is written under a temporary name and renamed at the end, so a failed run does
    // not leave a partial file under the final name. The inner block closes the stream before the
    // rename.
    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    std::filesystem::rename(tmp, argv[2]);
  } catch (const std::exception& e) {
    // Also reached by exceptions of the standard library, such as a failed rename or a folder that
    // cannot be listed.
    std::fprintf(stderr, "belvor-rescompile: %s\n", e.what());
    return 1;
  }
  return 0;
}
