#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ostrak::scan {

// A part of the trace state that a guess may add to: it remembers where it
// stood when the guess began, and goes back there when the guess fails.
class Undoable {
 public:
  virtual void mark() = 0;
  virtual void undo() = 0;
  virtual void keep() {}

 protected:
  Undoable() = default;
  ~Undoable() = default;
  Undoable(const Undoable&) = delete;
  Undoable& operator=(const Undoable&) = delete;
};

// Every part a guess may change enlists here when it is made, so one begin,
// commit or rollback reaches them all. Guesses do not nest.
class GuessJournal {
 public:
  void enlist(Undoable& part) { parts_.push_back(&part); }

  void begin() {
    for (Undoable* part : parts_) part->mark();
    guessing_ = true;
  }
  void commit() {
    for (Undoable* part : parts_) part->keep();
    guessing_ = false;
  }
  void rollback() {
    for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) (*it)->undo();
    guessing_ = false;
  }
  bool guessing() const { return guessing_; }

 private:
  std::vector<Undoable*> parts_;
  bool guessing_ = false;
};

// A list of findings that only grows; a failed guess cuts it back. It can
// only be made with a journal, so no list can miss the rollback.
template <typename T>
class GuessList final : public Undoable {
 public:
  explicit GuessList(GuessJournal& journal) { journal.enlist(*this); }

  void push_back(T item) { items_.push_back(std::move(item)); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const T& operator[](std::size_t index) const { return items_[index]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  const std::vector<T>& items() const { return items_; }
  // The list, for the result; the list is empty afterwards.
  std::vector<T> take() { return std::move(items_); }

 private:
  void mark() override { mark_ = items_.size(); }
  void undo() override {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(mark_), items_.end());
  }

  std::vector<T> items_;
  std::size_t mark_ = 0;
};

// A count that a failed guess sets back.
class GuessCount final : public Undoable {
 public:
  explicit GuessCount(GuessJournal& journal) { journal.enlist(*this); }

  void add(std::uint32_t amount) { value_ += amount; }
  std::uint32_t value() const { return value_; }

 private:
  void mark() override { mark_ = value_; }
  void undo() override { value_ = mark_; }

  std::uint32_t value_ = 0;
  std::uint32_t mark_ = 0;
};

}  // namespace ostrak::scan
