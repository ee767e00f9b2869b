// The archive class registry: every serialisable class derives from
// CBvArchiveObj and has one static registration object (a CBvArchiveMapper
// subclass nested in the class) that creates an empty object of the class.
// An archive asks for a key "group:class" and lets the new object load itself.
#pragma once

#include <new>
#include <string>
#include <string_view>

class CBvArchive;

class CBvArchiveObj {
 public:
  virtual ~CBvArchiveObj() = default;
  // The group under which the class is registered.
  virtual const char* GetArchiveGroup() const { return "__base"; }
  // The class name stored as "class_type".
  virtual const char* GetArchiveClass() const { return "__base"; }
  // Loads or stores the object, by the archive's direction.
  virtual void Serialize(CBvArchive& archive) { (void)archive; }

  // A new, empty object of this object's class (null when none is
  // registered under its group and class).
  CBvArchiveObj* CreateSameClass() const;
};

class CBvArchiveMapper {
 public:
  // `classNames`: one or more class names separated by ";".
  CBvArchiveMapper(const char* groupName, const char* classNames);
  ~CBvArchiveMapper();
  CBvArchiveMapper(const CBvArchiveMapper&) = delete;
  CBvArchiveMapper& operator=(const CBvArchiveMapper&) = delete;

  std::string GetGroupName() const { return m_group; }
  std::string GetClassNames() const { return m_classes; }

  // A new object of the class registered under "group:class" (exact
  // comparison), or null. The lookup is built on the first call from the
  // mappers constructed so far; when two claim one key, the one constructed
  // last wins.
  static CBvArchiveObj* CreateByKey(std::string_view key);

  // Empties the lookup, so that the next CreateByKey builds it again from
  // the mappers that exist then.
  static void ClearLookup();

 protected:
  virtual CBvArchiveObj* CreateObject() = 0;

 private:
  void Register();
  void Unregister();

  std::string m_group;
  std::string m_classes;
  CBvArchiveMapper* m_next = nullptr;
};

// Declares the nested registration class CBvArchiveMapper__<Class> and its
// static instance inside a class body.
#define BV_DECLARE_ARCHIVE_CLASS(Class)                                           \
  class CBvArchiveMapper__##Class : public CBvArchiveMapper {                     \
   public:                                                                        \
    using CBvArchiveMapper::CBvArchiveMapper;                                     \
                                                                                  \
   protected:                                                                     \
    CBvArchiveObj* CreateObject() override { return new (std::nothrow) Class(); } \
  };                                                                              \
  static CBvArchiveMapper__##Class s_archiveMapper

// Defines the static registration object (in one source file).
#define BV_IMPLEMENT_ARCHIVE_CLASS(Class, group, classNames) \
  Class::CBvArchiveMapper__##Class Class::s_archiveMapper(group, classNames)
