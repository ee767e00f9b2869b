// The typed attribute writers of CBvArchive and the attribute accessor.
#include <string>

#include "archive/archive.h"
#include "archive/sixbit.h"
#include "base/text/convert.h"
#include "platform/sys/file.h"

void CBvArchive::WriteAttribute(const char* name, uint8_t value) {
  WriteAttributeRaw(name, std::string_view(std::to_string(static_cast<int>(value))));
}

void CBvArchive::WriteAttribute(const char* name, int value) {
  WriteAttributeRaw(name, std::string_view(std::to_string(value)));
}

void CBvArchive::WriteAttribute(const char* name, long value) {
  WriteAttributeRaw(name, std::string_view(std::to_string(value)));
}

void CBvArchive::WriteAttribute(const char* name, unsigned value) {
  WriteAttributeRaw(name, std::string_view(std::to_string(value)));
}

void CBvArchive::WriteAttribute(const char* name, double value) {
  WriteAttributeRaw(name, std::string_view(FormatArchiveDouble(value)));
}

void CBvArchive::WriteAttribute(const char* name, const BvPoint& value) {
  WriteAttributeRaw(name, std::string_view(std::to_string(value.x) + "," + std::to_string(value.y)));
}

void CBvArchive::WriteAttribute(const char* name, const BvSize& value) {
  WriteAttributeRaw(name, std::string_view(std::to_string(value.cx) + "," + std::to_string(value.cy)));
}

void CBvArchive::WriteAttribute(const char* name, const BvRect& value) {
  WriteAttributeRaw(name,
                    std::string_view(std::to_string(value.left) + "," + std::to_string(value.top) + "," +
                                     std::to_string(value.right) + "," + std::to_string(value.bottom)));
}

void CBvArchive::WriteAttribute(const char* name, const std::string& value) {
  WriteAttributeRaw(name, std::string_view(XmlEscapeA(value)));
}

void CBvArchive::WriteAttribute(const char* name, const std::wstring& value) {
  WriteAttributeRaw(name, std::wstring_view(XmlEscape(value)));
}

void CBvArchive::WriteBinaryAttribute(const char* name, const void* bytes, size_t length) {
  WriteAttributeRaw(name, std::wstring_view(Encode6Bit(bytes, bytes ? length : 0)));
}

void CBvArchive::WriteFileAttribute(const char* name, CFile& file) {
  uint64_t pos = file.GetPosition();
  uint64_t length = file.GetLength();
  std::string bytes;
  if (length > pos) {
    bytes.resize(static_cast<size_t>(length - pos));
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    file.Seek(static_cast<int64_t>(pos), CFile::begin);
  }
  WriteBinaryAttribute(name, bytes.data(), bytes.size());
}

void CBvArchive::WriteImageAttribute(const char* name, const BvImageView& image) {
  std::string value = EncodeImageValue(image);
  WriteBinaryAttribute(name, value.data(), value.size());
}

// ---------------------------------------------------------------------------
// CBvArchiveAttr

CBvArchiveValue CBvArchiveAttr::Read() {
  return m_archive.ReadAttribute(m_name, m_default);
}

CBvArchiveAttr& CBvArchiveAttr::operator<<(const char* text) {
  m_archive.WriteAttribute(m_name, Utf8ToUtf16(text ? text : ""));
  return *this;
}

CBvArchiveAttr& CBvArchiveAttr::operator>>(std::wstring& value) {
  Read().AssignTo(value);
  return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(std::string& value) {
  value = Read().ToStringA();
  return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(uint32_t& value) {
  value = Read().ToUnsigned();
  return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(int32_t& value) {
  value = Read().ToInt();
  return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(bool& value) {
  value = Read().ToBool();
  return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(double& value) {
  value = Read().ToDouble();
  return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(BvByteBuffer& value) {
  value.Assign(Read().ToBytes());
  return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(BvPoint& value) {
  value = Read().ToPoint();
  return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(BvSize& value) {
  value = Read().ToSize();
  return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(BvRect& value) {
  value = Read().ToRect();
  return *this;
}
