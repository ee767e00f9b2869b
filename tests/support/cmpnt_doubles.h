// Doubles for the component layer, shared by its tests and benchmarks: a
// plain tree host that stands in for the component manager (it keeps the
// component-tree lock and records what components hand it), and the worker
// side of the handle collector. Header only: the test programs that include
// it link the component layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/lock/timedlock.h"
#include "components/handles/collector.h"
#include "components/model/cmpnt.h"
#include "components/model/treehost.h"

namespace cmpnttest {

// Two locks divide the work: lock_ is the component-tree lock that TreeLock hands out and that
// linking takes, while m_ guards the records and the map of live nodes. The record containers are
// public and a direct read takes no lock, so read them only while no other thread can still report
// to this host.
class TreeHostDouble : public bvcmp::TreeHost {
 public:
  TreeHostDouble() = default;
  ~TreeHostDouble() override {
    // Frees the nodes that were never released. A handle is really a Node pointer in disguise, so
    // it must be cast back before the delete.
    for (auto& [node, kind] : liveNodes_) delete reinterpret_cast<Node*>(node);
  }

  TimedLock& TreeLock() override { return lock_; }

  // Links first, then notifies, all under the tree lock. The whole subtree of the child hears
  // OnLinked, and after it every ancestor from the new parent upwards hears OnDescendantLinked.
  // Linking B, which has a child C, under A below a root R calls B, C, then A, R, each time
  // passing B.
  void LinkChild(BvCmpnt* parent, BvCmpnt* child, BvCmpnt* after) override {
    ScopedLock hold(lock_);
    child->links.LinkAfter(parent, after);
    for (BvCmpnt* n = child; n; n = Next(n, child)) n->OnLinked(child);
    for (BvCmpnt* p = child->Parent(); p; p = p->Parent()) p->OnDescendantLinked(child);
  }
  // Makes no callback of its own, unlike LinkChild.
  void UnlinkChild(BvCmpnt* child) override {
    ScopedLock hold(lock_);
    child->links.Unlink();
  }
  void InvalidateSubtree(BvCmpnt* component) override {
    std::lock_guard<std::mutex> hold(m_);
    invalidated.push_back(component);
  }

  // Each node is its own heap allocation, so handles of live nodes are distinct even when their
  // kinds are equal.
  BvCmpntGfxNode* NewGfxNode(uint8_t kind) override {
    auto* node = reinterpret_cast<BvCmpntGfxNode*>(new Node{kind});
    std::lock_guard<std::mutex> hold(m_);
    liveNodes_[node] = kind;
    return node;
  }
  // Null is ignored. A handle that is not in the map, such as one already released, is counted and
  // left alone instead of being deleted a second time.
  void QueueGfxCmdRelease(BvCmpntGfxNode* node) override {
    if (!node) return;
    std::lock_guard<std::mutex> hold(m_);
    auto it = liveNodes_.find(node);
    if (it == liveNodes_.end()) {
      ++unknownReleases;
      return;
    }
    // The kind must be copied out before the erase, which invalidates the iterator.
    releasedKinds.push_back(it->second);
    delete reinterpret_cast<Node*>(node);
    liveNodes_.erase(it);
  }
  void QueueListRelease(uint32_t listId) override {
    // Id 0 is dropped, so releasedLists never receives it from here.
    if (listId == 0) return;
    std::lock_guard<std::mutex> hold(m_);
    releasedLists.push_back(listId);
  }

  void RemoveDefinitionRef(BvCmpnt* component, const std::wstring& definition) override {
    std::lock_guard<std::mutex> hold(m_);
    definitionRefsRemoved.emplace_back(component, definition);
  }
  void RemoveDefinitionEntry(const std::wstring& definition) override {
    std::lock_guard<std::mutex> hold(m_);
    definitionEntriesRemoved.push_back(definition);
  }
  // Answers from the instanceNumbers that the test filled in; a component without an entry gets 0.
  int32_t InstanceNumber(const BvCmpnt* component) override {
    std::lock_guard<std::mutex> hold(m_);
    auto it = instanceNumbers.find(component);
    return it == instanceNumbers.end() ? 0 : it->second;
  }

  void RemoveComponent(BvCmpnt* component) override {
    std::lock_guard<std::mutex> hold(m_);
    removedFromDispatcher.push_back(component);
  }

  // Property changes, recorded in order.
  void PostPropertyEvent(BvCmpnt* component) override {
    std::lock_guard<std::mutex> hold(m_);
    propertyPosts.push_back(component);
  }
  void PostSubtreeRedraw(BvCmpnt* component) override {
    std::lock_guard<std::mutex> hold(m_);
    redrawPosts.push_back(component);
  }
  void SendResize(BvCmpnt* target, uint32_t component, uint32_t previous) override {
    std::lock_guard<std::mutex> hold(m_);
    resizes.push_back({target, component, previous});
  }
  void NotifyPropertyCallbacks(uint32_t message, BvCmpnt* component) override {
    std::lock_guard<std::mutex> hold(m_);
    callbacks.emplace_back(message, component);
  }
  struct Resize {
    BvCmpnt* target;
    uint32_t component;
    uint32_t previous;
  };

  // The kind of a node that is still live, -1 for one that is not.
  int NodeKind(const BvCmpntGfxNode* node) {
    std::lock_guard<std::mutex> hold(m_);
    // The lookup compares addresses without reading the node, so asking about a released one is
    // allowed.
    auto it = liveNodes_.find(const_cast<BvCmpntGfxNode*>(node));
    return it == liveNodes_.end() ? -1 : it->second;
  }
  size_t LiveNodeCount() {
    std::lock_guard<std::mutex> hold(m_);
    return liveNodes_.size();
  }

  // What components handed over, in order.
  std::vector<BvCmpnt*> invalidated;
  std::vector<int> releasedKinds;
  std::vector<uint32_t> releasedLists;
  std::vector<std::pair<BvCmpnt*, std::wstring>> definitionRefsRemoved;
  std::vector<std::wstring> definitionEntriesRemoved;
  std::vector<BvCmpnt*> removedFromDispatcher;
  std::map<const BvCmpnt*, int32_t> instanceNumbers;
  std::vector<BvCmpnt*> propertyPosts;
  std::vector<BvCmpnt*> redrawPosts;
  std::vector<Resize> resizes;
  std::vector<std::pair<uint32_t, BvCmpnt*>> callbacks;
  int unknownReleases = 0;

 private:
  struct Node {
    uint8_t kind;
  };
  // Pre-order step that stays inside the subtree of `top`: first child, else the next sibling of
  // the nearest node on the way up. For a top with children A (holding A1) and B the order is top,
  // A, A1, B, null. `n` must be `top` or lie below it, or the climb runs past the root.
  static BvCmpnt* Next(BvCmpnt* n, const BvCmpnt* top) {
    if (n->FirstChild()) return n->FirstChild();
    while (n != top && !n->NextSibling()) n = n->Parent();
    // Back at `top` the walk ends, so siblings of `top` are not visited, even when it has no
    // children.
    return n == top ? nullptr : n->NextSibling();
  }

  TimedLock lock_;
  std::mutex m_;
  std::map<BvCmpntGfxNode*, int> liveNodes_;
};

// Installs a host for the life of a scope.
class InstalledTreeHost {
 public:
  // The current host is saved before the new one replaces it. The host is not owned and must
  // outlive this scope.
  explicit InstalledTreeHost(bvcmp::TreeHost* host) : previous_(bvcmp::CurrentTreeHost()) {
    bvcmp::InstallTreeHost(host);
  }
  // Nested scopes have to end in reverse order for the right host to come back.
  ~InstalledTreeHost() { bvcmp::InstallTreeHost(previous_); }
  InstalledTreeHost(const InstalledTreeHost&) = delete;
  InstalledTreeHost& operator=(const InstalledTreeHost&) = delete;

 private:
  bvcmp::TreeHost* previous_;
};

// The worker side of the collector: a flag stands for a queued event.
class CollectorHostDouble : public bvcmp::CollectorHost {
 public:
  explicit CollectorHostDouble(bvcmp::TreeHost* tree = nullptr, BvCmpnt* root = nullptr)
      : tree_(tree), root_(root) {}

  // The event number is ignored, and reading does not reset the flag: it stays signalled until
  // something stores false.
  bool EventSignalled(uint32_t) override { return eventQueued.load(); }
  bool StopRequested() override { return stop.load(); }
  // With a tree the collector shares that host's lock and so excludes its linking; without one it
  // gets a private lock.
  TimedLock& TreeLock() override { return tree_ ? tree_->TreeLock() : ownLock_; }
  BvCmpnt* PanelRoot() override { return root_; }

  // Unlike the two flags, root_ is not atomic, so change it only while no other thread can be
  // calling PanelRoot.
  void SetRoot(BvCmpnt* root) { root_ = root; }

  std::atomic<bool> eventQueued{false};
  std::atomic<bool> stop{false};

 private:
  bvcmp::TreeHost* tree_;
  BvCmpnt* root_;
  TimedLock ownLock_;
};

}  // namespace cmpnttest
