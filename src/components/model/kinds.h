// The container kinds of component, each with its own archive class: the
// panel root, groups (also stored as packs), components built from an
// embedded definition and references to a component definition.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/model/cmpnt.h"
#include "components/model/header.h"

namespace bvcmp {
// The default state flags of the container kinds: local position and the
// "Graphics" "Redraw" event run once.
inline constexpr uint32_t kContainerDefaultFlags = kStateLocalPosition | kStateRedrawRun;
}  // namespace bvcmp

class BvCmpnt_Root : public BvCmpnt {
 public:
  BV_DECLARE_ARCHIVE_CLASS(BvCmpnt_Root);
  BvCmpnt_Root();

  const char* GetArchiveClass() const override { return "root"; }
  void Serialize(CBvArchive& archive) override;
  BvCmpntHeader* GetHeader() const override { return header_.get(); }
  BvCmpnt* GetExposedComponent() const override;
  bool IsGroup() const override { return false; }
  bool IsRoot() const override { return true; }
  bool IsComponent() const override { return true; }
  bool IsPack() const override { return true; }
  void PrepareCompile(bool selective) override;
  // The runtime of the project's flowchart program; null without an open
  // document (runtime/cmpnt_runtime.cpp).
  BVE_Core* GetRuntime() override;
  uint32_t GetDefaultFlags() const override { return bvcmp::kContainerDefaultFlags; }

  bool PackMode() const { return packMode_ != 0; }

 private:
  uint8_t packMode_ = 0;
  // Out of line, so that the component itself stays a small block.
  const std::unique_ptr<BvCmpntHeader> header_ = std::make_unique<BvCmpntHeader>();
};

class BvCmpnt_Group : public BvCmpnt {
 public:
  BV_DECLARE_ARCHIVE_CLASS(BvCmpnt_Group);
  BvCmpnt_Group();

  // "pack" once PrepareCompile(true) ran, else "group".
  const char* GetArchiveClass() const override { return storeAsPack_ ? "pack" : "group"; }
  void Serialize(CBvArchive& archive) override;
  std::string GetDisplayName() const override;
  bool IsGroup() const override { return !isPack_; }
  bool IsRoot() const override { return false; }
  bool IsComponent() const override { return false; }
  bool IsPack() const override { return isPack_ != 0; }
  void PrepareCompile(bool selective) override { storeAsPack_ = selective ? 1 : 0; }
  // A group never runs event macros.
  bool RunEvent(BvEventDispatcher& /*dispatcher*/, uint32_t /*sender*/, BvEventObject* /*event*/,
                BVE_Var* /*result*/, uint32_t /*count*/, BVE_Var* /*args*/) override {
    return false;
  }
  bool HasEventHandler(const BvEventObject* /*event*/, uint32_t /*word*/, bool& busy) const override {
    busy = false;
    return false;
  }
  uint32_t GetDefaultFlags() const override { return bvcmp::kContainerDefaultFlags; }

 private:
  uint8_t isPack_ = 0;
  uint8_t storeAsPack_ = 0;
};

class BvCmpnt_Built : public BvCmpnt {
 public:
  BV_DECLARE_ARCHIVE_CLASS(BvCmpnt_Built);
  BvCmpnt_Built() { SetStateFlags(GetDefaultFlags()); }
  ~BvCmpnt_Built() override;

  const char* GetArchiveClass() const override { return "built"; }
  void Serialize(CBvArchive& archive) override;
  std::string GetDisplayName() const override;
  BvCmpntHeader* GetHeader() const override { return header_.get(); }
  BvCmpnt* GetExposedComponent() const override;
  std::wstring GetRefFile(uint32_t& version) const override;
  void SetRefFile(const std::wstring& file, uint32_t version) override;
  bool IsOffPanel() const override;
  bool IsGroup() const override { return false; }
  bool IsRoot() const override { return false; }
  bool IsComponent() const override { return true; }
  bool IsReady() const override { return hasPrimitive_ != 0; }
  void PrepareCompile(bool /*selective*/) override {}
  bvcmp::TreeHost* OnLinked(BvCmpnt* moved) override;
  void OnDescendantLinked(BvCmpnt* moved) override;
  uint32_t GetDefaultFlags() const override { return bvcmp::kContainerDefaultFlags; }

 private:
  // Wrapper macros for the API entries of the exposed child.
  void ForwardExposedApi();

  uint8_t hasPrimitive_ = 0;
  // Out of line, so that the component itself stays a small block.
  const std::unique_ptr<BvCmpntHeader> header_ = std::make_unique<BvCmpntHeader>();
};

class BvCmpnt_Ref : public BvCmpnt {
 public:
  BV_DECLARE_ARCHIVE_CLASS(BvCmpnt_Ref);
  BvCmpnt_Ref();
  ~BvCmpnt_Ref() override;

  // "built" once PrepareCompile(true) chose to carry the definition.
  const char* GetArchiveClass() const override { return storeAsBuilt_ ? "built" : "ref"; }
  void Serialize(CBvArchive& archive) override;
  std::wstring GetRefFile(uint32_t& version) const override;
  void SetRefFile(const std::wstring& file, uint32_t version) override;
  bool IsGroup() const override { return false; }
  bool IsRoot() const override { return false; }
  bool IsComponent() const override { return true; }
  bool IsReady() const override { return hasPrimitive_ != 0; }
  void PrepareCompile(bool selective) override;
  bvcmp::TreeHost* OnLinked(BvCmpnt* moved) override;
  void OnDescendantLinked(BvCmpnt* moved) override;
  uint32_t GetDefaultFlags() const override { return bvcmp::kContainerDefaultFlags; }

  BvCmpntGfxNode* IconNode() const { return gfxNode_; }

 private:
  BvCmpntGfxNode* gfxNode_ = nullptr;
  uint8_t hasPrimitive_ = 0;
  std::wstring guid_;
  uint32_t version_ = 0;
  uint8_t storeAsBuilt_ = 0;
};
