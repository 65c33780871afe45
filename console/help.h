// Help where the user is: each screen names its place while it reads keys,
// and F1, taken inside the console's key reader, shows that place's help in
// a box over the screen, one line per key or field. Esc closes the box and
// puts the cells back; the reader then waits for the next key, so neither F1
// nor its closing Esc ever reaches the caller.
//
// A place's text is a constexpr HelpPage beside the screen's own tables:
//
//     constexpr std::string_view eprom_lines[] = {"B  BLANK TEST: ...", ...};
//     constexpr HelpPage eprom_help{"EPROM MENU", eprom_lines};
//     ...
//     int n = con.parse(tb1_5, eprom_help);   // this key read has that help
//
// or, for a whole screen, `HelpPlace here(con, page);` in its loop. A place
// whose text is only known when F1 is pressed (a file's contents) gives a
// HelpSource instead. Without a place F1 reaches the caller as before.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {

struct Console;

// Widest help line: the box's inner width.
constexpr int help_width = 76;

// The help of one place, compiled into the program.
struct HelpPage {
    std::string_view place;                  // named on the box's top edge ("EDITOR")
    std::span<const std::string_view> lines; // one per key or field, at most help_width characters
};

// A help text as shown: a page's, or one made when F1 is pressed.
struct HelpText {
    std::string place;              // named on the box's top edge
    std::vector<std::string> lines; // longer lines are wrapped at help_width
};

HelpText helptext(const HelpPage& p);

// What F1 shows at the current place; empty: no place.
using HelpSource = std::function<HelpText()>;

// Names the current place while it lives; the place before it comes back
// when it ends (a chooser opened from the editor, then the editor again).
class HelpPlace {
public:
    HelpPlace(Console& c, const HelpPage& page);
    HelpPlace(Console& c, HelpSource src);
    ~HelpPlace();
    HelpPlace(const HelpPlace&) = delete;
    HelpPlace& operator=(const HelpPlace&) = delete;

private:
    Console& con_;
    HelpSource prev_; // the enclosing place
};

} // namespace kvt
