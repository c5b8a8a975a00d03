// What the demo's window does whatever the toolkit draws it with: the run
// (join, the pane's lines from every thread, until the window closes), the
// form of the host's controls (which there are, in which order, and what
// each does), the game list read from its answer, the screenshot. Each
// toolkit's window supplies only primitives: the window with the game view
// and a column beside it, rows of labels, choices, numbers, text entries and
// buttons, and the pane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVView.h"
#include "tools/orvane/ORVDemo.h"

class ORVDemoSession;
class ORVMainLoop;
class ORVToolkit;
struct ORVDemoEvent;

class ORVDemoWindowBase : public std::enable_shared_from_this<ORVDemoWindowBase> {
 public:
  static constexpr int kViewWidth = 480;
  static constexpr int kViewHeight = 720;
  // The column of controls beside the game, and the window around both.
  static constexpr int kControlsWidth = 500;
  static constexpr int kWindowWidth = kViewWidth + 520;
  static constexpr const char* kTitle = "Orvane demo";

  // A control the toolkit made, by the order it was made in.
  using Control = size_t;
  // An item of a choice: its id, and the text shown for it.
  struct Choice {
    std::string id;
    std::string label;
  };

  ORVDemoWindowBase(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit, const ORVDemoRun& run)
      : session_(session), loop_(loop), toolkit_(toolkit), run_(run) {}
  virtual ~ORVDemoWindowBase() = default;

  // Builds and shows the window, joins the game, and runs until the window closes.
  int run();

 protected:
  // The primitives, all on the main thread. Makes the window titled kTitle,
  // kWindowWidth x kViewHeight, with the game's container (in container_,
  // kViewWidth x kViewHeight at least, taking what room there is) and a
  // column of controls kControlsWidth wide beside it. The window calls
  // windowClosing() when the person closes it and windowClosed() once it is gone.
  virtual void openWindow() = 0;
  // A line of text at the top of the column.
  virtual void addHeading(const std::string& text) = 0;
  // Starts a row of controls, framed under `title`, or bare when it is null;
  // the controls added until endRow() go into it from left to right.
  virtual void beginRow(const char* title) = 0;
  virtual void endRow() = 0;
  virtual void addLabel(const char* text) = 0;
  // A button that calls `clicked`.
  virtual void addButton(const char* label, std::function<void()> clicked) = 0;
  // A drop-down of `items`, `first` chosen (none when it is none), taking the
  // row's spare room when `expand`; `chosen` (when given) hears the id of each
  // item the person chooses afterwards.
  virtual Control addChoice(const std::vector<Choice>& items, std::optional<size_t> first, bool expand,
                            std::function<void(const std::string& id)> chosen) = 0;
  // The id of the item chosen in a choice, "" when none is.
  virtual std::string chosenId(Control choice) = 0;
  // Replaces a choice's items, the first chosen.
  virtual void replaceChoices(Control choice, const std::vector<Choice>& items) = 0;
  // A field of whole numbers from `min` to `max`, showing `value`.
  virtual Control addNumber(int min, int max, int value) = 0;
  virtual int numberIn(Control number) = 0;
  // A line of text taking the row's spare room, showing `placeholder` while
  // empty; Enter in it calls `entered`.
  virtual Control addTextEntry(const char* placeholder, std::function<void()> entered) = 0;
  virtual std::string textIn(Control entry) = 0;
  virtual void clearText(Control entry) = 0;
  // The pane, framed under `title`, taking the rest of the column; append()
  // writes to it.
  virtual void addPane(const char* title) = 0;
  // Shows the window and all it holds.
  virtual void showWindow() = 0;
  // Writes a line at the end of the pane.
  virtual void append(const std::string& line) = 0;
  // Takes the window down once the run has ended.
  virtual void tearDown() {}

  // The person closes the window: the game leaves its container before the
  // window takes the container down, once.
  void windowClosing();
  // The window is gone: the run ends.
  void windowClosed() { closed_ = true; }

  std::shared_ptr<ORVView> container_;
  bool closed_ = false;  // main thread only

 private:
  // Builds the window and its controls through the primitives.
  void build();
  // Appends a line to the pane; from any thread (carried to the main thread).
  void show(const std::string& line);
  // Asks for the game list; its answer fills the list.
  void askForGameList();
  void gameListArrived(const ORVDemoEvent& event);
  // Writes a screenshot of the game view to the run's screenshot path.
  void takeScreenshot();
  int64_t next();

  ORVDemoSession& session_;
  ORVMainLoop& loop_;
  ORVToolkit& toolkit_;
  const ORVDemoRun& run_;
  Control comment_ = 0;         // the barrage comment's entry
  Control games_ = 0;           // the choice of the game list's games
  int64_t listOperation_ = -1;  // main thread only
};
