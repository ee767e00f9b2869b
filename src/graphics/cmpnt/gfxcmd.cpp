/*
 * Manages the memory and links of the command trees that the drawing code walks. A record comes
 * out of a pool, is given its kind, transform and colour, and is linked as the last child of its
 * parent; freeing puts it back on a pool for the next request. Child lists and pools share one
 * link per record, so a record can be in only one list at a time.
 */
#include "graphics/cmpnt/gfxcmd.h"

#include <new>
#include <vector>

BvCmpntGfxCmd::~BvCmpntGfxCmd() { Clear(); }

void BvCmpntGfxCmd::Clear() {
  // Whole subtrees go without recursion: every record's own lists are moved
  // onto the work list before the record is freed.
  std::vector<BvCmpntGfxCmd*> work;
  auto take = [&work](BvCmpntGfxCmd* head) {
    for (BvCmpntGfxCmd* r = head; r != nullptr; r = r->next) work.push_back(r);
  };
  take(firstChild);
  take(poolHead);
  firstChild = lastChild = poolHead = poolTail = nullptr;
  while (!work.empty()) {
    BvCmpntGfxCmd* record = work.back();
    work.pop_back();
    take(record->firstChild);
    take(record->poolHead);
    // Deleting the record runs Clear again through its destructor; with these links null it finds
    // nothing, so no record is freed twice and the nesting stays one level deep.
    record->firstChild = record->lastChild = record->poolHead = record->poolTail = nullptr;
    delete record;
  }
  ReleaseTexture();
  name.clear();
  text.clear();
}

void BvCmpntGfxCmd::ReleaseTexture() { texture.Release(); }

void BvCmpntGfxCmd::CopyFrom(const BvCmpntGfxCmd& other) {
  kind = other.kind;
  model = other.model;
  transform = other.transform;
  vector = other.vector;
  fillColour = other.fillColour;
  lineColour = other.lineColour;
  lineWidth = other.lineWidth;
  normalise = other.normalise;
  name = other.name;
  text = other.text;
  align = other.align;
  textSize = other.textSize;
  scale = other.scale;
  lineCount = other.lineCount;
  depthTest = other.depthTest;
  currentColour = other.currentColour;
}

// Other fields keep their values, so a recycled record still carries its earlier vector, text and
// line colour.
void BvCmpntGfxCmd::Reset(uint32_t newKind, BvComplexModel* newModel) {
  kind = newKind;
  model = newModel;
  transform.SetIdentity();
  normalise = 1;
}

void BvCmpntGfxCmd::ResetWithTransform(uint32_t newKind, const CPoint3D& t, const CPoint3D& s) {
  Reset(newKind, nullptr);
  // Scale sits on the diagonal and translation in elements 12 to 14: with s.x = 2 and t.x = 5, x =
  // 0.5 lands at 6.
  transform.m[0] = s.x;
  transform.m[5] = s.y;
  transform.m[10] = s.z;
  transform.m[12] = t.x;
  transform.m[13] = t.y;
  transform.m[14] = t.z;
}

BvCmpntGfxCmd* BvCmpntGfxCmd::AllocCmd(BvCmpntGfxCmd* poolOwner) {
  for (BvCmpntGfxCmd* owner : {this, poolOwner}) {
    if (owner == nullptr || owner->poolHead == nullptr) continue;
    BvCmpntGfxCmd* record = owner->poolHead;
    owner->poolHead = record->next;
    // Head and tail become null together; TakePool follows the tail after testing only the head.
    if (owner->poolHead == nullptr) owner->poolTail = nullptr;
    record->next = nullptr;
    return record;
  }
  return new (std::nothrow) BvCmpntGfxCmd;
}

void BvCmpntGfxCmd::FreeCmd(BvCmpntGfxCmd* record) {
  if (record == nullptr) return;
  record->ReleaseTexture();
  // This overwrites the sibling link, so the record must already be out of its child list.
  record->next = poolHead;
  poolHead = record;
  if (poolTail == nullptr) poolTail = record;
}

void BvCmpntGfxCmd::TakePool(BvCmpntGfxCmd* other) {
  if (other == nullptr || other == this || other->poolHead == nullptr) return;
  // Joins before the head is replaced: A, B taken into a pool holding C gives A, B, C.
  other->poolTail->next = poolHead;
  if (poolTail == nullptr) poolTail = other->poolTail;
  poolHead = other->poolHead;
  other->poolHead = other->poolTail = nullptr;
}

void BvCmpntGfxCmd::AppendChild(BvCmpntGfxCmd* record) {
  record->next = nullptr;
  if (lastChild != nullptr) {
    lastChild->next = record;
  } else {
    firstChild = record;
  }
  lastChild = record;
}

BvCmpntGfxCmd* BvCmpntGfxCmd::AddCmd(BvCmpntGfxCmd* poolOwner, uint32_t newKind) {
  BvCmpntGfxCmd* record = AllocCmd(poolOwner);
  if (record == nullptr) return nullptr;
  record->Reset(newKind, nullptr);
  record->fillColour = currentColour;
  record->lineWidth = 0;
  AppendChild(record);
  return record;
}

BvCmpntGfxCmd* BvCmpntGfxCmd::AddTransformCmd(BvCmpntGfxCmd* poolOwner, uint32_t newKind, const CPoint3D& t,
                                              const CPoint3D& s) {
  BvCmpntGfxCmd* record = AddCmd(poolOwner, newKind);
  if (record != nullptr) record->ResetWithTransform(newKind, t, s);
  return record;
}

bool BvCmpntGfxCmd::TranslateLast(const CPoint3D& t) {
  if (lastChild == nullptr) return false;
  // Added after the child's own scaling, so the offset is in the parent's units.
  lastChild->transform.m[12] += t.x;
  lastChild->transform.m[13] += t.y;
  lastChild->transform.m[14] += t.z;
  return true;
}

void BvCmpntGfxCmd::SetCurrentColour(unsigned red, unsigned green, unsigned blue, unsigned alpha) {
  // 255 gives exactly 1.0, the alpha GetPlainShape requires.
  auto single = [](unsigned value) { return static_cast<double>(static_cast<float>(value / 255.0)); };
  currentColour = CPoint4D(single(red), single(green), single(blue), single(alpha));
}
