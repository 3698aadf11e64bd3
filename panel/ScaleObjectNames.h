#pragma once
// The scale's 23 objects as the panel file knows them: kind and element name, in list order.
// Nothing here draws, so the IDE's side can read panel files by the same list without the
// window's libraries; the layout (ScaleLayout.cpp) checks when it is compiled that its table
// agrees with this one.

#include <array>
#include <string_view>

struct ScaleObjectName {
  bool bDigit;
  std::u16string_view name;
};

inline constexpr std::array<ScaleObjectName, 23> kScaleObjectNames{{
    {false, u"Auto"},       {false, u"Round"},      {false, u"Negative"},  {false, u"G"},
    {false, u"KG"},         {false, u"OZ"},         {false, u"Second"},    {true, u"Number1"},
    {false, u"DoubleDot1"}, {false, u"Dot1"},       {true, u"Number2"},    {false, u"DoubleDot2"},
    {false, u"Dot2"},       {true, u"Number3"},     {false, u"DoubleDot3"}, {false, u"Dot3"},
    {true, u"Number4"},     {false, u"DoubleDot4"}, {false, u"Dot4"},      {true, u"Number5"},
    {false, u"DoubleDot5"}, {false, u"Dot5"},       {true, u"Number6"},
}};
