/*
 * Declares the fixed sets of named choices that properties can hold, covering layout, painting,
 * text, input, pickers and window handling. A declaration pairs a comma-separated string of wire
 * names with a list of enumerators in the same order, and the two differ just in the case of the
 * first letter, as in "iOS" and IOS. The _DEFAULT form names one enumerator ahead of the list as
 * the type's default. The macros come from parsers/enum_parse.h, so that include has to stay above
 * the first declaration. Code elsewhere uses the resulting types in namespace qm.
 */
#pragma once
// The enum values properties use, with their wire names (matched without case).

#include "parsers/enum_parse.h"

namespace qm {

// The string and the enumerators run in step: "spaceBetween" is the fourth name and SpaceBetween
// the fourth enumerator, so add, move or remove a value in both lists at the same place. In the
// _DEFAULT form the default comes right after the string and is listed again among the
// enumerators, not always first: WrapAlignment defaults to its first value, ImageRepeat to its
// last. Names such as Start recur within this one namespace, so the types must keep their
// enumerators scoped. Positions differ too: Start is first here but fifth in TextAlign, so never
// cast between these types.
QM_PARSED_ENUM(MainAxisAlignment, "start,end,center,spaceBetween,spaceAround,spaceEvenly",
               Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly)
QM_PARSED_ENUM(CrossAxisAlignment, "start,end,center,stretch,baseline", Start, End, Center, Stretch, Baseline)
QM_PARSED_ENUM_DEFAULT(WrapAlignment, "start,end,center,spaceBetween,spaceAround,spaceEvenly", Start,
                       Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly)
QM_PARSED_ENUM(WrapCrossAlignment, "start,end,center", Start, End, Center)
QM_PARSED_ENUM(TabAlignment, "start,startOffset,fill,center", Start, StartOffset, Fill, Center)
QM_PARSED_ENUM_DEFAULT(BorderStyle, "none,solid", Solid, None, Solid)
QM_PARSED_ENUM(TileMode, "clamp,repeated,mirror,decal", Clamp, Repeated, Mirror, Decal)
QM_PARSED_ENUM(BlendMode,
               "clear,src,dst,srcOver,dstOver,srcIn,dstIn,srcOut,dstOut,srcATop,dstATop,xor,plus,modulate,screen,"
               "overlay,darken,lighten,colorDodge,colorBurn,hardLight,softLight,difference,exclusion,multiply,hue,"
               "saturation,color,luminosity",
               Clear, Src, Dst, SrcOver, DstOver, SrcIn, DstIn, SrcOut, DstOut, SrcATop, DstATop, Xor, Plus, Modulate,
               Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight, Difference, Exclusion,
               Multiply, Hue, Saturation, Color, Luminosity)
QM_PARSED_ENUM(BoxFit, "fill,contain,cover,fitWidth,fitHeight,none,scaleDown", Fill, Contain, Cover, FitWidth,
               FitHeight, None, ScaleDown)
QM_PARSED_ENUM_DEFAULT(ImageRepeat, "repeat,repeatX,repeatY,noRepeat", NoRepeat, Repeat, RepeatX, RepeatY, NoRepeat)
QM_PARSED_ENUM(FilterQuality, "none,low,medium,high", None, Low, Medium, High)
QM_PARSED_ENUM_DEFAULT(BlurStyle, "normal,solid,outer,inner", Normal, Normal, Solid, Outer, Inner)
QM_PARSED_ENUM_DEFAULT(BoxShape, "rectangle,circle", Rectangle, Rectangle, Circle)
QM_PARSED_ENUM(Clip, "none,hardEdge,antiAlias,antiAliasWithSaveLayer", None, HardEdge, AntiAlias,
               AntiAliasWithSaveLayer)
QM_PARSED_ENUM(Axis, "horizontal,vertical", Horizontal, Vertical)
QM_PARSED_ENUM(Orientation, "portrait,landscape", Portrait, Landscape)
QM_PARSED_ENUM_DEFAULT(StackFit, "loose,expand,passthrough", Loose, Loose, Expand, Passthrough)
QM_PARSED_ENUM(StrokeCap, "butt,round,square", Butt, Round, Square)
QM_PARSED_ENUM_DEFAULT(StrokeJoin, "miter,round,bevel", Miter, Miter, Round, Bevel)
QM_PARSED_ENUM_DEFAULT(CardVariant, "elevated,filled,outlined", Elevated, Elevated, Filled, Outlined)
QM_PARSED_ENUM_DEFAULT(LabelPosition, "right,left", Right, Right, Left)
QM_PARSED_ENUM(ListTileStyle, "list,drawer", List, Drawer)
QM_PARSED_ENUM(ListTileTitleAlignment, "threeLine,titleHeight,top,center,bottom", ThreeLine, TitleHeight, Top,
               Center, Bottom)
QM_PARSED_ENUM(ListTileControlAffinity, "leading,trailing,platform", Leading, Trailing, Platform)
QM_PARSED_ENUM(MaterialTapTargetSize, "padded,shrinkWrap", Padded, ShrinkWrap)
QM_PARSED_ENUM(NavigationDestinationLabelBehavior, "alwaysShow,alwaysHide,onlyShowSelected", AlwaysShow, AlwaysHide,
               OnlyShowSelected)
QM_PARSED_ENUM(NavigationRailLabelType, "none,selected,all", None, Selected, All)
QM_PARSED_ENUM(PopupMenuPosition, "over,under", Over, Under)
QM_PARSED_ENUM(ContextMenuTrigger, "disabled,down,longPress", Disabled, Down, LongPress)
QM_PARSED_ENUM(SliderInteraction, "tapAndSlide,tapOnly,slideOnly,slideThumb", TapAndSlide, TapOnly, SlideOnly,
               SlideThumb)
QM_PARSED_ENUM(SnackBarBehavior, "fixed,floating", Fixed, Floating)
QM_PARSED_ENUM_DEFAULT(RefreshIndicatorTriggerMode, "anywhere,onEdge", OnEdge, Anywhere, OnEdge)
QM_PARSED_ENUM(PointerDeviceKind, "touch,mouse,stylus,invertedStylus,trackpad,unknown", Touch, Mouse, Stylus,
               InvertedStylus, Trackpad, Unknown)
QM_PARSED_ENUM_DEFAULT(Assertiveness, "polite,assertive", Polite, Polite, Assertive)
QM_PARSED_ENUM(ScrollMode, "auto,adaptive,always,hidden", Auto, Adaptive, Always, Hidden)
QM_PARSED_ENUM(ScrollbarOrientation, "left,right,top,bottom", Left, Right, Top, Bottom)
QM_PARSED_ENUM(TabBarIndicatorSize, "tab,label", Tab, Label)
QM_PARSED_ENUM(TabIndicatorAnimation, "linear,elastic", Linear, Elastic)
QM_PARSED_ENUM(TextAlign, "left,right,center,justify,start,end", Left, Right, Center, Justify, Start, End)
QM_PARSED_ENUM(TextBaseline, "alphabetic,ideographic", Alphabetic, Ideographic)
QM_PARSED_ENUM(TextOverflow, "clip,fade,ellipsis,visible", Clip, Fade, Ellipsis, Visible)
QM_PARSED_ENUM(TextDecorationStyle, "solid,double,dotted,dashed,wavy", Solid, Double, Dotted, Dashed, Wavy)
QM_PARSED_ENUM(TextCapitalization, "words,sentences,characters,none", Words, Sentences, Characters, None)
QM_PARSED_ENUM_DEFAULT(TextAffinity, "upstream,downstream", Downstream, Upstream, Downstream)
QM_PARSED_ENUM(TextInputAction,
               "none,unspecified,done,go,search,send,next,previous,continueAction,join,route,emergencyCall,newline",
               None, Unspecified, Done, Go, Search, Send, Next, Previous, ContinueAction, Join, Route, EmergencyCall,
               Newline)
QM_PARSED_ENUM(OverlayVisibilityMode, "never,editing,notEditing,always", Never, Editing, NotEditing, Always)
QM_PARSED_ENUM_DEFAULT(DatePickerEntryMode, "calendar,input,calendarOnly,inputOnly", Calendar, Calendar, Input,
                       CalendarOnly, InputOnly)
QM_PARSED_ENUM_DEFAULT(DatePickerMode, "day,year", Day, Day, Year)
QM_PARSED_ENUM_DEFAULT(TimePickerEntryMode, "dial,input,dialOnly,inputOnly", Dial, Dial, Input, DialOnly, InputOnly)
QM_PARSED_ENUM(DatePickerDateOrder, "dmy,mdy,ymd,ydm", Dmy, Mdy, Ymd, Ydm)
QM_PARSED_ENUM_DEFAULT(CupertinoDatePickerMode, "time,date,dateAndTime,monthYear", DateAndTime, Time, Date,
                       DateAndTime, MonthYear)
QM_PARSED_ENUM_DEFAULT(CupertinoTimerPickerMode, "hm,ms,hms", Hms, Hm, Ms, Hms)
QM_PARSED_ENUM_DEFAULT(CupertinoButtonSize, "small,medium,large", Large, Small, Medium, Large)
QM_PARSED_ENUM(TooltipTriggerMode, "manual,longPress,tap", Manual, LongPress, Tap)
QM_PARSED_ENUM(DismissDirection, "vertical,horizontal,endToStart,startToEnd,up,down,none", Vertical, Horizontal,
               EndToStart, StartToEnd, Up, Down, None)
QM_PARSED_ENUM_DEFAULT(PaintingStyle, "fill,stroke", Fill, Fill, Stroke)
QM_PARSED_ENUM_DEFAULT(FileType, "any,media,image,video,audio,custom", Any, Any, Media, Image, Video, Audio, Custom)
QM_PARSED_ENUM_DEFAULT(TargetPlatform, "android,fuchsia,iOS,linux,macOS,windows", Linux, Android, Fuchsia, IOS, Linux,
                       MacOS, Windows)
QM_PARSED_ENUM(WindowResizeEdge, "top,left,right,bottom,topLeft,bottomLeft,topRight,bottomRight", Top, Left, Right,
               Bottom, TopLeft, BottomLeft, TopRight, BottomRight)

}  // namespace qm
