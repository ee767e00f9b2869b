// The simulation API: one tree of directories and calls that component
// macros reach by dotted script paths ("Panel.Position.MoveTo"), with the
// parameter table of every call and the named constants of the directories.
//
// The tree is built once, on the first use of BvQuorvantApiRoot::Get, from
// the tables of calltable.cpp, and never changes afterwards: every read
// (texts, lookups, parameter questions) takes no lock. Each node implements
// the compiler's bve::ApiCallNode, so the compiler checks a call's arguments
// against the node and the machine's API-call instruction performs it.
//
// What a call does is not held in the tree: a call family registers the
// perform functions of the call classes it implements with the hold their
// work runs under (perform.h); the tree takes the hold and runs the perform
// on the call's record (call.h). A call without one raises the machine's
// runtime error 10 naming its path.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expression/compiler/services.h"
#include "expression/values/var.h"

class BVE_Core;
class BVE_Cell;

class BvQuorvantApi;
class BvQuorvantApiLeaf;

namespace bvapi {
class Call;
struct KeptPerform;
// The call itself: fills the call's result and returns it.
using PerformFn = BVE_Var& (*)(const Call& call);
}  // namespace bvapi

// The six links of a node in the tree.
struct BvQuorvantApiLinks {
  BvQuorvantApi* owner = nullptr;
  BvQuorvantApi* parent = nullptr;
  BvQuorvantApi* elder = nullptr;
  BvQuorvantApi* younger = nullptr;
  BvQuorvantApi* eldest = nullptr;
  BvQuorvantApi* youngest = nullptr;
};

class BvQuorvantApi : public bve::ApiCallNode {
 public:
  // One parameter of a call.
  struct ApiParam {
    uint32_t type = 0;
    std::wstring name;
    std::wstring description;
    std::wstring defaultText;  // empty: no default
    bool byRef = false;        // the call writes back through the argument
    bool input = false;        // the argument is only read
    std::wstring constants;    // "|"-separated name patterns of fitting constants
  };

  // One named constant of a directory.
  struct ApiConst {
    BVE_Var value;  // named, of its type, marked initialised
    const wchar_t* description = L"";
  };

  BvQuorvantApi(BvQuorvantApi* parent, const wchar_t* name, const wchar_t* description);
  ~BvQuorvantApi() override;
  BvQuorvantApi(const BvQuorvantApi&) = delete;
  BvQuorvantApi& operator=(const BvQuorvantApi&) = delete;

  // ---- the node's operations --------------------------------------------------
  std::wstring GetName() const override { return m_name; }
  virtual std::wstring GetDescription() const { return m_description; }
  // The description with its placeholders expanded: "%~f" the full path,
  // "%~a" the parent's full path, "%~r" the topmost node's name, "%~p" the
  // parent's name, "%~n" the node's name, then "%~~" a literal "%~".
  virtual std::string GetHelpText() const;
  // "<C result type> <name or path>(<type> <name>, ...)".
  virtual std::string GetSignature(bool fullPath) const;
  // A zero variable of parameter i's type named after it; an array type gets
  // one dimension of 20 elements and the resizable flag.
  virtual void MakeParamVar(uint32_t i, BVE_Var& var) const;
  virtual void MakeResultVar(BVE_Var& var) const;
  // The parameter table (null and 0 for directories).
  virtual const ApiParam* GetParams(uint32_t& count) const;
  virtual uint32_t GetParamCount() const;
  virtual bool IsLeaf() const { return false; }
  virtual uint32_t GetParamType(uint32_t i) const;
  virtual uint32_t GetResultType() const { return 0; }
  virtual bool IsResultHandle() const { return GetResultType() == bve::kTypeHandle; }
  virtual std::wstring GetParamName(uint32_t i) const;
  virtual std::wstring GetParamDesc(uint32_t i) const;
  virtual std::wstring GetParamDefault(uint32_t i) const;
  virtual bool IsParamByRef(uint32_t i) const;
  virtual bool IsParamInput(uint32_t i) const;
  // The constants of the parent directory that fit parameter i, in their
  // order; `list` is left as it was when i is out of range.
  virtual void GetParamConstants(uint32_t i, std::vector<ApiConst>& list) const;
  // Directories answer an empty variable.
  virtual BVE_Var& Perform(BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv);
  virtual void OnCompileArg(uint32_t i, const BVE_Var& value, const BVE_Var& code) { (void)i, (void)value, (void)code; }

  bool ParamIsArray(uint32_t i) const { return (GetParamType(i) & bve::kFlagArray) != 0; }
  bool ResultIsArray() const { return (GetResultType() & bve::kFlagArray) != 0; }

  // ---- the compiler's and the machine's view -----------------------------------
  uint32_t ParamCount() const override { return GetParamCount(); }
  void GetParam(uint32_t index, BVE_Var& out) const override { MakeParamVar(index, out); }
  void GetResult(BVE_Var& out) const override { MakeResultVar(out); }
  void OnArgument(uint32_t index, const BVE_Var& parameter, const BVE_Var& argument) override {
    OnCompileArg(index, parameter, argument);
  }
  bool IsReadOnlyInput(uint32_t index) const override { return IsParamInput(index); }
  BVE_Var& Call(BVE_Var& result, BVE_Core& engine, int32_t count, BVE_Cell* args) override {
    return Perform(result, engine, count, args);
  }

  // ---- tree ---------------------------------------------------------------------
  // The name without a copy (lookups compare it for every child).
  const std::wstring& NameText() const { return m_name; }
  BvQuorvantApi* Parent() const { return m_links.parent; }
  BvQuorvantApi* FirstChild() const { return m_links.eldest; }
  BvQuorvantApi* LastChild() const { return m_links.youngest; }
  BvQuorvantApi* NextSibling() const { return m_links.younger; }
  BvQuorvantApi* PrevSibling() const { return m_links.elder; }
  const BvQuorvantApiLinks& Links() const { return m_links; }
  const std::vector<ApiConst>& Constants() const { return m_constants; }
  // Hidden nodes (a directory and each of its calls alike) stay callable but
  // are left out of the editors' listings of the tree.
  bool IsHidden() const { return m_hidden; }
  void SetHidden(bool hidden) { m_hidden = hidden; }
  // Detaches the node from its parent and siblings.
  void Unlink();
  // Deletes every node below this one.
  void DeleteDescendants();

  // ---- texts and lookups over the tree ---------------------------------------------
  // The names from the top down joined by "." (the root's empty name adds nothing).
  static std::wstring GetFullPath(const BvQuorvantApi* node);
  // The node at a "." path below `start`: names compared ignoring case,
  // empty elements skipped; an empty path gives `start`. Null when missing.
  static BvQuorvantApi* FindByPath(const BvQuorvantApi* start, std::wstring_view path);
  static BvQuorvantApi* FindByPathA(const BvQuorvantApi* start, std::string_view utf8Path);
  // The constant at a path: directories, then the constant's name.
  static bool FindConstByPath(const BvQuorvantApi* start, std::wstring_view path, ApiConst& out);
  static bool FindConstByPathA(const BvQuorvantApi* start, std::string_view utf8Path, ApiConst& out);

 protected:
  std::vector<ApiConst> m_constants;
  std::vector<ApiParam> m_params;

 private:
  BvQuorvantApiLinks m_links;
  std::wstring m_name;
  std::wstring m_description;
  bool m_hidden = false;
};

class BvQuorvantApiDir : public BvQuorvantApi {
 public:
  using BvQuorvantApi::BvQuorvantApi;
  // Appends a named constant: s32 (0x820), u32 (0x420), float (0x1020) or text.
  void AddConst(const wchar_t* name, int32_t value, const wchar_t* description);
  void AddConst(const wchar_t* name, uint32_t value, const wchar_t* description);
  void AddConst(const wchar_t* name, double value, const wchar_t* description);
  void AddConst(const wchar_t* name, const std::string& value, const wchar_t* description);
};

// The one root of the tree, with an empty name and description.
class BvQuorvantApiRoot : public BvQuorvantApiDir {
 public:
  BvQuorvantApiRoot() : BvQuorvantApiDir(nullptr, L"", L"") {}
  ~BvQuorvantApiRoot() override;
  // The program's tree, built on first use; lives until static destruction.
  static BvQuorvantApiRoot& Get();
};

// A call: its parameter table (built with the node), its result type, its
// class name (the key of its perform function).
class BvQuorvantApiLeaf : public BvQuorvantApi {
 public:
  BvQuorvantApiLeaf(BvQuorvantApi* parent, const wchar_t* name, const wchar_t* description, std::string className,
                    uint32_t resultType, std::vector<ApiParam> params);

  const ApiParam* GetParams(uint32_t& count) const override;
  uint32_t GetParamCount() const override { return uint32_t(m_params.size()); }
  bool IsLeaf() const override { return true; }
  uint32_t GetParamType(uint32_t i) const override;
  uint32_t GetResultType() const override { return m_result; }
  std::wstring GetParamName(uint32_t i) const override;
  std::wstring GetParamDesc(uint32_t i) const override;
  std::wstring GetParamDefault(uint32_t i) const override;
  bool IsParamByRef(uint32_t i) const override;
  bool IsParamInput(uint32_t i) const override;
  // Runs the perform registered for the class name under its hold; without
  // one, raises runtime error 10 with the call's full path.
  BVE_Var& Perform(BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) final;
  // The machine's call: the machine hands over an empty result (a new
  // variable, or its place emptied), so the kept perform runs at once.
  BVE_Var& Call(BVE_Var& result, BVE_Core& engine, int32_t count, BVE_Cell* args) final;

  // "Api_Pos_MoveTo".
  const std::string& ClassName() const { return m_className; }
  // Parameter i's default text as the table holds it (empty for none and
  // past the table), without a copy: the performs read it on every call
  // that leaves the argument out.
  const std::wstring& ParamDefaultText(uint32_t i) const {
    static const std::wstring kNone;
    return i < m_params.size() ? m_params[i].defaultText : kNone;
  }
  // True when a perform is registered for the call.
  bool HasPerform() const;

 private:
  const ApiParam* Param(uint32_t i) const { return i < m_params.size() ? &m_params[i] : nullptr; }
  // Perform's way when the result is not empty or the kept perform is stale
  // or missing: the perform looked up again (and kept) when `current` is
  // false, runtime error 10 when there is none, else the result emptied and
  // the perform run.
  BVE_Var& PerformAfresh(BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv, bool current,
                         uint32_t generation);

  std::string m_className;
  uint32_t m_result = 0;
  // The perform found for the class name (a registration kept for the life
  // of the program), and the generation of the registrations it was found
  // in: calls look it up again only after a registration changed.
  mutable std::atomic<const bvapi::KeptPerform*> m_perform{nullptr};
  mutable std::atomic<uint32_t> m_performGeneration{0};
};

namespace bvapi {
// Builds the program's tree below an empty root (BvQuorvantApiRoot::Get
// does so once).
void RegisterApiTree(BvQuorvantApiRoot& root);
}  // namespace bvapi
