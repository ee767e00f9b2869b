// The interface texts: every text the program shows by number, named once,
// and the one way to read them.
//
// A text is known by its id, the number under which the language files
// hold it. Code names an id only through the constants below (namespace
// `txt`); a name says what the text is, and one id has one name. Ids that
// stand in tables (a built-in function's description, a type's name) are
// named here too.
//
// LoadStringText reads a text: the language library installs the lookup
// that answers in the user's language (SetStringLookup). Where no lookup is
// installed, or its language has no text for an id, the catalogue's own
// English text answers; most ids have none and then read empty, so code
// that shows such a text says what it must without one.
#pragma once

#include <cstdint>
#include <string>

namespace txt {

// ---- the program ----------------------------------------------------------------
// The program's name as its windows and message boxes show it.
inline constexpr uint32_t kProgramCaption = 120;
// The hang watchdog's question: the title, a line break, the question.
inline constexpr uint32_t kWatchdogTitle = 20926;
inline constexpr uint32_t kWatchdogQuestion = 20927;
// The crash-report prompt: headline, the question whether to send, the label
// before the report's reference number, the label before the fault, and
// what stands for the task when the fault was outside a named one.
inline constexpr uint32_t kCrashHeadline = 21462;
inline constexpr uint32_t kCrashSendQuestion = 21463;
inline constexpr uint32_t kCrashReferenceLabel = 21464;
inline constexpr uint32_t kCrashFaultLabel = 21465;
inline constexpr uint32_t kCrashOutsideNamedTask = 21466;
// An archive written in a format older than this version reads.
inline constexpr uint32_t kOldArchiveFormat = 20062;

// ---- expression errors ---------------------------------------------------------------
// The message of an error of the compiler or the machine (BVE_Exception's
// message id); the error's detail, when it has one, follows it.
inline constexpr uint32_t kTypeMismatch =
    20457;  // operands, a return value or prototypes that do not combine
inline constexpr uint32_t kIndexOutOfRange = 20459;
inline constexpr uint32_t kDivisionByZero = 20460;
inline constexpr uint32_t kNotAString = 20461;
inline constexpr uint32_t kAssignVoidToUnsigned = 20462;
inline constexpr uint32_t kAssignVoidToSigned = 20463;
inline constexpr uint32_t kAssignVoidToFloat = 20464;
inline constexpr uint32_t kAssignVoid = 20467;
inline constexpr uint32_t kAssignFloatShape = 20468;
inline constexpr uint32_t kAssignShape = 20469;
inline constexpr uint32_t kUnsupportedType = 20470;
inline constexpr uint32_t kGrammarError = 20472;
inline constexpr uint32_t kSyntaxError = 20473;
inline constexpr uint32_t kAssignToConstant = 20474;
inline constexpr uint32_t kAssignIncompatible = 20475;
inline constexpr uint32_t kBadIndex = 20476;
inline constexpr uint32_t kNoDimensionLeft = 20477;
// A call of a macro and its arguments; also what a macro's prototype does
// not match: no macro to compare with, fewer or more parameters, a
// parameter's type (the return type: kTypeMismatch).
inline constexpr uint32_t kUnknownMacro = 20478;
inline constexpr uint32_t kTooFewArguments = 20479;
inline constexpr uint32_t kTooManyArguments = 20480;
inline constexpr uint32_t kArgumentRefused = 20481;
// A macro bound to an event does not return an unsigned 32-bit value.
inline constexpr uint32_t kEventResultNotUnsigned = 20979;
// A component, or a call of a component's macro, and its arguments.
inline constexpr uint32_t kUnknownComponent = 20482;
inline constexpr uint32_t kComponentTooFewArguments = 20483;
inline constexpr uint32_t kComponentTooManyArguments = 20484;
inline constexpr uint32_t kComponentArgumentRefused = 20485;
// A call of a built-in function and its arguments.
inline constexpr uint32_t kUnknownFunction = 20486;
inline constexpr uint32_t kFunctionTooFewArguments = 20487;
inline constexpr uint32_t kFunctionTooManyArguments = 20488;
inline constexpr uint32_t kFunctionArgumentRefused = 20489;
inline constexpr uint32_t kBracketedString = 20490;
inline constexpr uint32_t kUnknownName = 20491;  // also: a name whose initial value refers back to it
inline constexpr uint32_t kLocalOfAnotherMacro = 20492;
inline constexpr uint32_t kMemberMacroNotFound = 20493;  // the macro of a "macro.member"
inline constexpr uint32_t kUnknownMember = 20494;
inline constexpr uint32_t kUnknownPort = 20495;
inline constexpr uint32_t kNoVariable = 20497;
inline constexpr uint32_t kEvaluationNotFinished = 20661;
inline constexpr uint32_t kUninitialisedVariable = 20788;
inline constexpr uint32_t kAssignHandle = 20977;
inline constexpr uint32_t kLibraryCallFailed = 20999;
// A runtime error without a text of its own; "%1" takes its code.
inline constexpr uint32_t kRuntimeError = 20746;

// ---- the built-in functions' descriptions ------------------------------------------------
inline constexpr uint32_t kAtan2Description = 20585;
inline constexpr uint32_t kAcoshDescription = 20586;
inline constexpr uint32_t kAsinhDescription = 20587;
inline constexpr uint32_t kAtanhDescription = 20588;
inline constexpr uint32_t kSqrtDescription = 20589;
inline constexpr uint32_t kCbrtDescription = 20590;
inline constexpr uint32_t kExpDescription = 20591;
inline constexpr uint32_t kFmodDescription = 20592;
inline constexpr uint32_t kFabsDescription = 20593;
inline constexpr uint32_t kIsnanDescription = 20594;
inline constexpr uint32_t kIsinfDescription = 20595;
inline constexpr uint32_t kRandomDescription = 20596;
inline constexpr uint32_t kFroundDescription = 20597;
inline constexpr uint32_t kPowDescription = 20598;
inline constexpr uint32_t kCeilDescription = 20599;
inline constexpr uint32_t kFloorDescription = 20600;
inline constexpr uint32_t kRoundDescription = 20601;
inline constexpr uint32_t kFloatToIntDescription = 20602;
inline constexpr uint32_t kIntToFloatDescription = 20603;
inline constexpr uint32_t kLeftDescription = 20604;
inline constexpr uint32_t kRightDescription = 20605;
inline constexpr uint32_t kMidDescription = 20606;
inline constexpr uint32_t kLengthDescription = 20607;
inline constexpr uint32_t kCharDescription = 20608;
inline constexpr uint32_t kToStringDescription = 20609;
inline constexpr uint32_t kToUpperDescription = 20610;
inline constexpr uint32_t kToLowerDescription = 20611;
inline constexpr uint32_t kCompareDescription = 20612;
inline constexpr uint32_t kFloatToStringDescription = 20613;
inline constexpr uint32_t kNumberToHexDescription = 20614;
inline constexpr uint32_t kStringToIntDescription = 20615;
inline constexpr uint32_t kStringToFloatDescription = 20616;

// ---- variable types --------------------------------------------------------------------
// The names of the types as the user sees them.
inline constexpr uint32_t kTypeNameNone = 20145;
inline constexpr uint32_t kTypeNameByte = 20146;
inline constexpr uint32_t kTypeNameInteger = 20147;
inline constexpr uint32_t kTypeNameString = 20148;
inline constexpr uint32_t kTypeNameFloat = 20212;
inline constexpr uint32_t kTypeNameBool = 20431;
inline constexpr uint32_t kTypeNameUnsigned16 = 20432;
inline constexpr uint32_t kTypeNameLong = 20433;
inline constexpr uint32_t kTypeNameUnsigned32 = 20434;
inline constexpr uint32_t kTypeNameHandle = 20907;
inline constexpr uint32_t kTypeNameArray = 20976;
// What a value of a kind of type holds.
inline constexpr uint32_t kStringTypeDescription = 20150;
inline constexpr uint32_t kIntegerTypeDescription = 20151;
inline constexpr uint32_t kFloatTypeDescription = 20360;
inline constexpr uint32_t kArrayTypeDescription = 20975;

// ---- field checks ----------------------------------------------------------------------
inline constexpr uint32_t kFieldInvalid = 20436;
inline constexpr uint32_t kFieldDuplicate = 20437;
inline constexpr uint32_t kFieldWrongType = 20438;  // %1: the type's name
inline constexpr uint32_t kFieldEmpty = 20439;
inline constexpr uint32_t kFieldNotEmpty = 20441;
inline constexpr uint32_t kFieldOutOfRange = 20455;   // %1 minimum, %2 maximum
inline constexpr uint32_t kFieldInsideRange = 20456;  // %1 minimum, %2 maximum
// A failed property check: the text when the check requires the property,
// and the text when it forbids it.
inline constexpr uint32_t kMustBeEmptyIfRequired = 20442;
inline constexpr uint32_t kEmptinessIfRequired = 20440;
inline constexpr uint32_t kConstantIfRequired = 20443;
inline constexpr uint32_t kConstantIfForbidden = 20444;
inline constexpr uint32_t kConstOrEvaluatedIfRequired = 20445;
inline constexpr uint32_t kConstOrEvaluatedIfForbidden = 20446;
inline constexpr uint32_t kArrayIfRequired = 20447;
inline constexpr uint32_t kArrayIfForbidden = 20448;
inline constexpr uint32_t kDollarNameIfRequired = 20449;
inline constexpr uint32_t kDollarNameIfForbidden = 20450;
inline constexpr uint32_t kMacroExistsIfRequired = 20451;
inline constexpr uint32_t kMacroExistsIfForbidden = 20452;
inline constexpr uint32_t kDeclarationIfRequired = 20453;
inline constexpr uint32_t kDeclarationIfForbidden = 20454;
inline constexpr uint32_t kEvaluatedIfRequired = 20652;
inline constexpr uint32_t kEvaluatedIfForbidden = 20651;

// ---- the flowchart and its icons ------------------------------------------------------------
inline constexpr uint32_t kIconTitle = 20002;
inline constexpr uint32_t kEmptyComment = 20558;  // an icon's comment line when it has none
inline constexpr uint32_t kGroupTitle = 21366;
inline constexpr uint32_t kGroupLabelSuffix = 20036;  // after the count of the group's icons
inline constexpr uint32_t kBeginTitle = 20005;
inline constexpr uint32_t kEndTitle = 20006;
inline constexpr uint32_t kCalculationTitle = 20063;
inline constexpr uint32_t kCCodeTitle = 20064;
inline constexpr uint32_t kCCodeInvitation = 20110;    // the comment in a new icon's code
inline constexpr uint32_t kGotoTargetMissing = 21556;  // C import: a jump to a missing connection point
inline constexpr uint32_t kDelayTitle = 20065;
inline constexpr uint32_t kSeconds = 20071;
inline constexpr uint32_t kMilliseconds = 20072;
inline constexpr uint32_t kMicroseconds = 20218;
inline constexpr uint32_t kDecisionTitle = 20066;
inline constexpr uint32_t kIf = 20123;
// Closes a condition in a label, the decision's and the switch's.
inline constexpr uint32_t kThen = 20007;
inline constexpr uint32_t kDroppedBranch = 21092;  // C comment of a branch the condition never takes
inline constexpr uint32_t kInputTitle = 20067;
inline constexpr uint32_t kOutputTitle = 20068;
inline constexpr uint32_t kPortCommentPseudo =
    21488;  // pseudo-code of a transfer whose expression is a comment
inline constexpr uint32_t kInterruptTitle = 20069;
// A new call icon's title, and the words before an interrupt's handler.
inline constexpr uint32_t kCallMacro = 20070;
inline constexpr uint32_t kComponentCallTitle = 20128;
inline constexpr uint32_t kSimulationCallTitle = 21005;
inline constexpr uint32_t kCallWithoutMacro = 20193;  // C comment of a call icon that names no macro
inline constexpr uint32_t kInterruptEnabled = 20075;
inline constexpr uint32_t kInterruptDisabled = 20076;
inline constexpr uint32_t kInterruptUnknown = 21490;       // C comment: the device has no such interrupt
inline constexpr uint32_t kInterruptSetupComment = 21491;  // C comment before the set-up code; names it
inline constexpr uint32_t kGotoTitle = 20073;
inline constexpr uint32_t kLabelTitle = 20074;
inline constexpr uint32_t kLabelUnreachable = 20217;
inline constexpr uint32_t kLoopTitle = 20099;
inline constexpr uint32_t kLoopWhile = 20100;
inline constexpr uint32_t kLoopCount = 20134;
inline constexpr uint32_t kLoopCountDetail = 20135;  // its first insert takes the count (and loop variable)
inline constexpr uint32_t kLoopUntil = 20219;
inline constexpr uint32_t kNewCommentText = 20115;
inline constexpr uint32_t kCommentHeading = 20126;  // heading of a comment's C text
inline constexpr uint32_t kSwitchTitle = 20214;
inline constexpr uint32_t kSwitchLabel = 20213;

// ---- the target device's description ---------------------------------------------------------
// Each is followed by the description's item: "<element>:attribute".
inline constexpr uint32_t kDescriptionInvalidValue = 21383;
inline constexpr uint32_t kDescriptionMissingItem = 21384;
inline constexpr uint32_t kDescriptionTooManyEntries = 21385;
inline constexpr uint32_t kDescriptionDuplicate = 21386;
inline constexpr uint32_t kDescriptionBadPin = 21467;
inline constexpr uint32_t kDescriptionTooManyTables = 21468;  // "%d": the most tables an interrupt may have

// ---- the project document ------------------------------------------------------------------
inline constexpr uint32_t kOpenFailed = 0xF101;          // a project that did not open
inline constexpr uint32_t kDeviceNotLoaded = 20088;      // %1 the target, %2 the loader's code
inline constexpr uint32_t kNewerProject = 20136;         // saved by a newer program: loading goes on
inline constexpr uint32_t kFirstConsoleName = 20215;     // the console every document starts with

// ---- context menus ----------------------------------------------------------------------------
inline constexpr uint32_t kCopy = 20770;   // the copy item of the consoles' and lists' menus
inline constexpr uint32_t kPaste = 20771;  // the consoles' paste item

// ---- the console pane ----------------------------------------------------------------------
inline constexpr uint32_t kConsoleReadOnly = 20373;    // the status bar of a console without input
inline constexpr uint32_t kConsoleNewView = 20777;
inline constexpr uint32_t kConsoleCloseView = 20778;
inline constexpr uint32_t kConsoleSelectAll = 20997;
inline constexpr uint32_t kConsoleClear = 21000;
inline constexpr uint32_t kConsoleHexadecimal = 21142;
inline constexpr uint32_t kConsoleMemoryView = 21144;
inline constexpr uint32_t kLoadMessagesHeading = 20369;  // before the warnings of a load
inline constexpr uint32_t kDeviceNotForProgram = 20398;  // after the device's failure
inline constexpr uint32_t kLoadingProject = 21595;       // progress of the second half
inline constexpr uint32_t kReadingProject = 21596;       // progress of the header
inline constexpr uint32_t kNotAPackage = 21597;          // a file whose name does not end in ".bscada"
inline constexpr uint32_t kNoScadaProject = 21598;       // a package whose project is not a panel's
inline constexpr uint32_t kProgramNotCompiled = 21599;   // before the errors of a program that cannot run
inline constexpr uint32_t kRuntimeErrorHeading = 21600;  // before the errors of a running program

// ---- components ----------------------------------------------------------------------------
inline constexpr uint32_t kGroupDisplayName = 20667;  // what a group component is called

// The comment the generated code puts before a macro's local variables.
inline constexpr uint32_t kGeneratedLocalsComment = 20186;

// ---- opening a project when memory runs out ---------------------------------------------------
// "%1": the step of the opening that ran out, one of the steps below.
inline constexpr uint32_t kOpenOutOfMemory = 21620;
// The package loader's steps, in its order.
inline constexpr uint32_t kStepUnpackingPackage = 21621;
inline constexpr uint32_t kStepPackageContents = 21622;
inline constexpr uint32_t kStepPackageProject = 21623;
inline constexpr uint32_t kStepPackageDevice = 21624;
inline constexpr uint32_t kStepPackageOptions = 21625;
inline constexpr uint32_t kStepPackageComponents = 21626;
inline constexpr uint32_t kStepPackageLibraries = 21627;
inline constexpr uint32_t kStepPackageResources = 21628;
// The document's: the project's text, its header, the rest of it.
inline constexpr uint32_t kStepProjectText = 21629;
inline constexpr uint32_t kStepProjectHeader = 21630;
inline constexpr uint32_t kStepProjectPanel = 21631;

// ---- checks before a run and new names ---------------------------------------------------------
// A macro's label points: "%s" the label or the error, "%s" the macro.
inline constexpr uint32_t kMacroDuplicateLabel = 20077;
inline constexpr uint32_t kMacroLabelError = 20078;
// "%s": the component that refuses to be unconnected.
inline constexpr uint32_t kComponentUnconnected = 20105;
// Position in the list, component, channel and device; position,
// component, first bit and port letter.
inline constexpr uint32_t kChannelWithoutPin = 20097;
inline constexpr uint32_t kPortBitsWithoutPins = 20098;
inline constexpr uint32_t kNameComponentNotFound = 20027;
// A name that does not declare, by what is named: a headline, then the
// rule with the longest name ("%d": 32).
inline constexpr uint32_t kBadComponentName = 20946;
inline constexpr uint32_t kBadComponentNameRule = 20947;
inline constexpr uint32_t kBadMacroName = 20019;
inline constexpr uint32_t kBadMacroNameRule = 20948;
inline constexpr uint32_t kBadVariableName = 20025;
inline constexpr uint32_t kBadVariableNameRule = 20945;
inline constexpr uint32_t kNameNotPlain = 20648;
// "%s": every reserved word, joined by ", ".
inline constexpr uint32_t kNameReserved = 20101;
// "%s": the name in use; then a line feed and the advice.
inline constexpr uint32_t kNameIsVariable = 20026;
inline constexpr uint32_t kNameIsProperty = 20950;
inline constexpr uint32_t kNameIsComponent = 20951;
inline constexpr uint32_t kNameIsMacro = 20020;
inline constexpr uint32_t kNameInUseAdvice = 20949;

// ---- the options dialog ----------------------------------------------------------------
// The two entries of the graphics engine list.
inline constexpr uint32_t kGfxEngineSoftware = 21147;
inline constexpr uint32_t kGfxEngineHardware = 21148;
// "%1", "%2": the lowest and the highest port.
inline constexpr uint32_t kPortOutOfRange = 21640;

}  // namespace txt

// What the language library serves: the text of an id in the user's
// language, empty when the language has none.
using StringLookupFunc = std::wstring (*)(uint32_t id);
// Installs the lookup (null: none) and returns the one installed before.
StringLookupFunc SetStringLookup(StringLookupFunc lookup);
// The lookup installed now (null: none).
StringLookupFunc CurrentStringLookup();

// The text of an id: the lookup's, else the catalogue's English text, else
// empty.
std::wstring LoadStringText(uint32_t id);
// The message that opening a project ran out of memory, in the step given
// (one of txt::kStepUnpackingPackage ... txt::kStepProjectPanel).
std::wstring OpenOutOfMemoryText(uint32_t step);
// The catalogue's own English text of an id; empty for an id without one.
std::wstring BuiltInText(uint32_t id);
