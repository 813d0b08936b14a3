#pragma once
// The scanner of the system's XML reader, shared by the trees built from it: TXmlParser's nodes
// (xml_parser.h) and the read-only views of TXmlViewParser (xml_view.h). The reader's quirks
// (xml_parser.h lists them) live here once, so both trees of one text are alike node for node.
//
// A tree adapter gives the scanner:
//   using Node = ...;
//   Node* NewElement(std::string_view tag, const TagShape& shape);  // without '<', '>' and a final '/'
//   void SetHeader(Node* node);              // the declaration
//   void SetRoot(Node* node);                // a top-level element
//   void AddChild(Node* parent, Node* node);
//   Node* Parent(Node* node);
//   void Open(Node* node);                   // node is the current element from now on
//   void Close();                            // the current element ends
//   void SetText(Node* node, std::string_view raw, bool has_entity);  // untrimmed, entities
//                                            // unresolved; without a '&' when has_entity is false
// An element made by NewElement and placed nowhere (a second top-level element) is dropped.

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/text_case.h"
#include "core/storage/classlib/xml_parser.h"

namespace kx::xml_detail {

// What one pass over a tag finds: where it ends (the next '>' outside double quotes, npos when
// there is none), its first space (from the tag's start, npos when there is none) and how many
// '=' it holds (at most one attribute each).
struct TagShape {
  std::size_t end = std::string_view::npos;
  std::size_t first_space = std::string_view::npos;
  std::size_t equals = 0;
};

namespace scan {

// One character of a tag; false once the tag has ended.
inline bool TagCharacter(TagShape& shape, bool& quoted, std::size_t at, std::size_t from, char c) {
  if (c == '"') {
    quoted = !quoted;
  } else if (c == '>') {
    if (!quoted) {
      shape.end = at;
      return false;
    }
  } else if (c == '=') {
    ++shape.equals;
  } else if (c == ' ' && shape.first_space == std::string_view::npos) {
    shape.first_space = at - from;
  }
  return true;
}

}  // namespace scan

inline TagShape ScanTag(std::string_view s, std::size_t from) {
  TagShape shape;
  bool quoted = false;
  std::size_t i = from;
#if defined(__SSE2__)
  // Sixteen characters at a time: only the four that matter are looked at one by one.
  const __m128i gt = _mm_set1_epi8('>'), quote = _mm_set1_epi8('"'), equals = _mm_set1_epi8('='),
                space = _mm_set1_epi8(' ');
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, gt), _mm_cmpeq_epi8(chunk, quote)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, equals), _mm_cmpeq_epi8(chunk, space)))));
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (!scan::TagCharacter(shape, quoted, at, from, s[at])) return shape;
    }
  }
#endif
  for (; i < s.size(); ++i) {
    if (!scan::TagCharacter(shape, quoted, i, from, s[i])) return shape;
  }
  return shape;
}

// The next '<' from from (npos when there is none); has_entity tells whether a '&' comes
// before it.
inline std::size_t TextEnd(std::string_view s, std::size_t from, bool& has_entity) {
  has_entity = false;
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&');
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const auto lts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lt)));
    const auto amps = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, amp)));
    if (lts != 0) {
      const unsigned before = (lts & (0U - lts)) - 1;  // the positions before the first '<'
      has_entity = has_entity || (amps & before) != 0;
      return i + static_cast<std::size_t>(__builtin_ctz(lts));
    }
    has_entity = has_entity || amps != 0;
  }
#endif
  for (; i < s.size(); ++i) {
    if (s[i] == '<') return i;
    if (s[i] == '&') has_entity = true;
  }
  return std::string_view::npos;
}

// Splits the attributes off a tag's text: after each space, the name runs to the next '=',
// the value between the next two double quotes. Single quotes do not delimit values. add
// takes each raw name and value (untrimmed, entities unresolved).
template <class Add>
void SplitAttributes(std::string_view tag, const Add& add) {
  std::size_t from = 0;
  for (;;) {
    const auto space = tag.find(' ', from);
    if (space == std::string_view::npos) return;
    const auto equals = tag.find('=', space + 1);
    // Without a later '=' no further attribute can follow: stop here rather than search again
    // from each remaining space, which would take quadratic time on a long tag.
    if (equals == std::string_view::npos) return;
    const auto name = tag.substr(space + 1, equals - space - 1);
    const auto open = tag.find('"', equals + 1);
    if (open == std::string_view::npos) {
      add(name, std::string_view());
      return;
    }
    const auto close = tag.find('"', open + 1);
    // A value without its closing quote runs to the end of the tag.
    const auto value = close == std::string_view::npos ? tag.substr(open + 1) : tag.substr(open + 1, close - open - 1);
    add(name, value);
    if (close == std::string_view::npos) return;
    from = close + 1;
  }
}

// The element's name: the tag up to its first space, trimmed.
inline std::string_view ElementName(std::string_view tag, const TagShape& shape) {
  return TrimBlanksView(tag.substr(0, shape.first_space));
}

// Resolves &quot; &apos; &gt; &lt; and &amp; of text (already trimmed) into out, which has room
// for text.size() characters; returns the length written. Entities hold no '&' after their
// first character and the replacements hold none at all, so one pass gives the same result as
// replacing each entity in turn over the whole text.
std::size_t ResolveEntities(std::string_view text, char* out);

template <class Tree>
void ScanElements(std::string_view s, const Dialect& dialect, Tree& tree) {
  using Node = typename Tree::Node;
  constexpr auto npos = std::string_view::npos;

  Node* current = nullptr;
  std::size_t depth = 0;  // of current; the root is at depth 1
  bool root_taken = false;
  std::size_t pos = 0;

  for (;;) {
    // Outside both states: skip to the next '<'.
    const auto open_at = s.find('<', pos);
    if (open_at == npos) return;
    pos = open_at + 1;

    // Tag state: up to the next '>' outside double quotes; a tag without its '>' ends parsing.
    const TagShape shape = ScanTag(s, pos);
    if (shape.end == npos) return;
    std::string_view tag = s.substr(pos, shape.end - pos);
    pos = shape.end + 1;

    if (!tag.empty() && tag.front() == '/') {
      // A closing tag: its name is not compared. With no element open it changes nothing.
      if (current != nullptr) {
        tree.Close();
        current = tree.Parent(current);
        --depth;
      }
      continue;
    }

    bool empty_element = false;
    if (!tag.empty() && tag.back() == '/') {
      tag.remove_suffix(1);
      empty_element = true;
    }
    const bool declaration = tag.size() >= 4 && tag[0] == '?' && AsciiLowerChar(tag[1]) == 'x' &&
                             AsciiLowerChar(tag[2]) == 'm' && AsciiLowerChar(tag[3]) == 'l';
    if (!declaration && depth >= kMaxXmlDepth) return;

    Node* node = tree.NewElement(tag, shape);
    if (declaration) {
      // The declaration replaces Header but never becomes the current node, so the root that
      // follows it is still a top-level element.
      tree.SetHeader(node);
    } else if (current != nullptr) {
      tree.AddChild(current, node);
      current = node;
      tree.Open(current);
      ++depth;
    } else {
      if (root_taken && !dialect.last_root_wins) return;
      tree.SetRoot(node);
      root_taken = true;
      current = node;
      tree.Open(current);
      depth = 1;
    }
    if (empty_element && !declaration) {
      tree.Close();
      current = tree.Parent(current);
      --depth;
    }

    // Text state: up to the next '<' (in the older dialect, one outside double quotes).
    std::size_t text_end;
    bool has_entity = true;
    if (dialect.quotes_in_text) {
      bool in_quotes = false;
      for (text_end = pos; text_end < s.size(); ++text_end) {
        const char c = s[text_end];
        if (c == '"') {
          in_quotes = !in_quotes;
        } else if (c == '<' && !in_quotes) {
          break;
        }
      }
      if (text_end >= s.size()) text_end = npos;
    } else {
      text_end = TextEnd(s, pos, has_entity);
    }
    if (text_end == npos) return;
    // Each start tag gives the current element the text after it, also an empty one.
    if (current != nullptr) tree.SetText(current, s.substr(pos, text_end - pos), has_entity);
    pos = text_end;
  }
}

// Builds the tree of s: nothing unless s starts with '<'; elements still open when the text
// ends are closed.
template <class Tree>
void ScanXml(std::string_view s, const Dialect& dialect, Tree& tree) {
  if (s.empty() || s[0] != '<') return;
  ScanElements(s, dialect, tree);
  while (tree.HasOpenElements()) tree.Close();
}

}  // namespace kx::xml_detail
