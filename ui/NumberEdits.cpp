/*
 * Converts integers and floating-point values to edit text and back, filters typed characters, and
 * steps the values from a pair of arrow buttons. Each edit keeps its value twice, as text and as
 * FValue: SetValue stores FValue and rebuilds the text, while KeyUp and Exit read the text back
 * into FValue. Property setters and spin steps start from FValue, so typed text has to pass
 * through KeyUp or Exit first, or they overwrite it. TRangeEdit adds its clamp by overriding
 * SetValue, which the base class calls for stepping and redisplay too. An edit and its TNumUpDown
 * hold pointers to each other, and both destructors clear the pair.
 */
#include "ui/NumberEdits.h"

#include "core/Format.h"
#include "core/FormatSettings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace vl {

namespace {

const QChar kBlank = QLatin1Char(' ');
// ValueText joins with this character and GetValue splits at it, so both sides change together.
const QChar kByteSep = QLatin1Char('_');

int BaseOf(TNumMode AMode)
{
    switch (AMode) {
    case TNumMode::nmHex:
        return 16;
    case TNumMode::nmOctal:
        return 8;
    case TNumMode::nmBin:
        return 2;
    default:
        return 10;
    }
}

// Must stay the inverse of ModeOfPrefix: FormatPiece writes these prefixes and GetValue picks the
// base from them.
QString PrefixOf(TNumMode AMode)
{
    switch (AMode) {
    case TNumMode::nmHex:
        return QStringLiteral("$");
    case TNumMode::nmOctal:
        return QStringLiteral("%");
    case TNumMode::nmBin:
        return QStringLiteral("!");
    default:
        return QString();
    }
}

// The base a text starting with AChar is written in.
TNumMode ModeOfPrefix(QChar AChar)
{
    switch (AChar.unicode()) {
    case u'$':
        return TNumMode::nmHex;
    case u'%':
        return TNumMode::nmOctal;
    case u'!':
        return TNumMode::nmBin;
    default:
        return TNumMode::nmDecimal;
    }
}

// Digits of one byte in Bytes mode.
int ByteDigits(TNumMode AMode)
{
    // Wide enough for the largest byte, 255: FF in hexadecimal, 11111111 in binary, and three
    // digits both in octal (377) and in decimal.
    switch (AMode) {
    case TNumMode::nmHex:
        return 2;
    case TNumMode::nmBin:
        return 8;
    default:
        return 3;
    }
}

// Reads a decimal piece with all 64 bits: an optional sign, then digits.
bool TryDecimalPiece(const QString &APiece, int64_t &AValue)
{
    // Grouped display puts blanks between the digits, and toLongLong would reject them. A number
    // beyond 64 bits also comes back as not ok.
    const QString s = RemoveBlanks(APiece);
    bool ok = false;
    AValue = s.toLongLong(&ok, 10);
    return ok;
}

// [sign] digits [separator digits] [E [sign] digits], at least one mantissa
// digit; independent of the C library's locale.
bool TryFloatText(const QString &AText, QChar ADecSep, double &AValue)
{
    // The accepted text is copied here with "." as separator, the one form std::from_chars reads
    // whatever ADecSep is.
    std::string ascii;
    qsizetype i = 0;
    const qsizetype n = AText.size();
    auto digits = [&] {
        int count = 0;
        while (i < n && AText[i] >= QLatin1Char('0') && AText[i] <= QLatin1Char('9')) {
            ascii += char(AText[i].unicode());
            ++i;
            ++count;
        }
        return count;
    };
    if (i < n && (AText[i] == QLatin1Char('-') || AText[i] == QLatin1Char('+'))) {
        if (AText[i] == QLatin1Char('-'))
            ascii += '-';
        // A leading "+" is skipped, not copied, because std::from_chars refuses it; in the
        // exponent it is allowed and kept.
        ++i;
    }
    int mantissa = digits();
    if (i < n && AText[i] == ADecSep) {
        ascii += '.';
        ++i;
        mantissa += digits();
    }
    // Digits on both sides of the separator count together, so "5." and ".5" pass but a lone
    // separator does not.
    if (mantissa == 0)
        return false;
    if (i < n && (AText[i] == QLatin1Char('e') || AText[i] == QLatin1Char('E'))) {
        ascii += 'e';
        ++i;
        if (i < n && (AText[i] == QLatin1Char('-') || AText[i] == QLatin1Char('+')))
            ascii += char(AText[i++].unicode());
        if (digits() == 0)
            return false;
    }
    // Anything left over, such as the second separator in "1.2.3", makes the whole text invalid.
    if (i != n)
        return false;
    double v = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // A well-formed number can still be too large: "1E999" ends here as a failure. AValue is
    // written only on success, which RoundSignificant relies on.
    if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size() || !std::isfinite(v))
        return false;
    AValue = v;
    return true;
}

// Value rounded to ADigits significant digits (as the standard forms
// round before they place the decimals).
double RoundSignificant(double AValue, int ADigits)
{
    if (!std::isfinite(AValue) || AValue == 0)
        return AValue;
    // Works on a copy of the settings with "." as separator, so the text written here is readable
    // by the TryFloatText call below under any user setting.
    TFormatSettings fs = FormatSettings();
    fs.DecimalSeparator = QLatin1Char('.');
    const QString text = Format(QStringLiteral("%.*e"), {std::clamp(ADigits, 1, 18), AValue}, fs);
    // Starts as the unrounded value, which is then the result if the text should not read back.
    double rounded = AValue;
    TryFloatText(text, QLatin1Char('.'), rounded);
    return rounded;
}

// "d.dddE+x" with the exponent written with at least AExpDigits digits.
QString ExponentForm(double AValue, int ADigits, int AExpDigits)
{
    QString text = GuardedFormat(QStringLiteral("%.*e"), std::clamp(ADigits, 1, 18), AValue);
    const qsizetype e = text.indexOf(QLatin1Char('E'));
    if (e < 0)
        return text; // INF, NAN
    const QString mantissa = text.left(e + 1);
    QString exponent = text.mid(e + 1);
    const QChar sign = exponent.isEmpty() ? QLatin1Char('+') : exponent.at(0);
    exponent = exponent.mid(1);
    // Strips the zeros down to one digit before padding anew, so the width depends on AExpDigits
    // alone: exponent "004" becomes "4", then "04" for AExpDigits 2. A longer exponent such as
    // "120" is not cut.
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
        exponent.remove(0, 1);
    exponent = exponent.rightJustified(std::clamp(AExpDigits, 0, 4), QLatin1Char('0'));
    return mantissa + sign + exponent;
}

// Digits needed left of the decimal point.
int IntegerDigits(double AValue)
{
    const double a = std::fabs(AValue);
    // 1234 has log10 of about 3.09, so floor plus 1 gives 4; 0.5 gives 0. The test below 1 also
    // keeps zero away from log10. AValue must be finite, since converting an infinity to int is
    // undefined.
    return a < 1 ? 0 : int(std::floor(std::log10(a))) + 1;
}

} // namespace

// ---------------------------------------------------------------------------

QString RangeText(int64_t Min, int64_t Max, TNumMode NumMode)
{
    const int base = BaseOf(NumMode);
    auto bound = [base](int64_t v) {
        if (base == 10)
            return QString::number(v);
        return QString::number(uint64_t(v), base).toUpper();
    };
    const QString prefix = PrefixOf(NumMode);
    return prefix + bound(Min) + QStringLiteral(" .. ") + prefix + bound(Max);
}

EUserRangeError::EUserRangeError(int64_t Min, int64_t Max, TNumMode NumMode)
    : Exception(TrDomain(kDialogsDomain, "Range check error") + QStringLiteral(" (") + RangeText(Min, Max, NumMode)
                + QLatin1Char(')'))
{
}

// ---------------------------------------------------------------------------
// TCustomNumEdit

TCustomNumEdit::~TCustomNumEdit()
{
    // Runs Detach on the buttons, which clears the pointers on both sides; otherwise the buttons
    // would go on stepping a destroyed edit.
    if (FUpDown)
        FUpDown->SetAssociate(nullptr);
}

bool TCustomNumEdit::CharAllowed(QChar, bool)
{
    return true;
}

void TCustomNumEdit::IncrementValue(int)
{
}

bool TCustomNumEdit::UserKey(QChar Key, bool AllSelected)
{
    // Tested first, so a disabled edit neither beeps nor reaches CharAllowed, which in TNumberEdit
    // may change the input mode.
    if (!AcceptsUser())
        return false;
    if (CharAllowed(Key, AllSelected))
        return true;
    Beep();
    return false;
}

void TCustomNumEdit::Beep()
{
    if (OnBeep)
        OnBeep();
}

void TCustomNumEdit::ShowText(const QString &AText, bool Changed)
{
    SetText(AText);
    if (Changed)
        FModified = true;
}

// ---------------------------------------------------------------------------
// TNumberEdit

TNumberEdit::TNumberEdit()
{
    // Agrees with the initial FValue of 0.
    SetText(QStringLiteral("0"));
}

void TNumberEdit::SetBits(int AValue)
{
    // Values are 64 bits wide; 0 means the default width.
    const int bits = AValue == 0 ? 32 : std::clamp(AValue, 1, 64);
    if (bits == FBits)
        return;
    FBits = bits;
    // Redisplay calls the virtual SetValue, so in a TRangeEdit a stored value outside the range,
    // as KeyUp may leave it, is clamped at this point.
    Redisplay();
}

void TNumberEdit::SetDigits(int AValue)
{
    AValue = std::max(AValue, 0);
    if (AValue == FDigits)
        return;
    FDigits = AValue;
    Redisplay();
}

void TNumberEdit::SetGroupDigits(int AValue)
{
    AValue = std::max(AValue, 0);
    if (AValue == FGroupDigits)
        return;
    FGroupDigits = AValue;
    Redisplay();
}

void TNumberEdit::SetPrefix(bool AValue)
{
    if (AValue == FPrefix)
        return;
    FPrefix = AValue;
    Redisplay();
}

void TNumberEdit::SetBytes(bool AValue)
{
    if (AValue == FBytes)
        return;
    FBytes = AValue;
    Redisplay();
}

void TNumberEdit::SetNumMode(TNumMode AValue)
{
    // Set before the early return: assigning the current mode again still undoes an input mode
    // left by a typed prefix.
    FInpNumMd = AValue;
    if (AValue == FNumMode)
        return;
    FNumMode = AValue;
    Redisplay();
}

int TNumberEdit::DigitCount() const
{
    // Plain decimal returns FDigits even when it is 0. The other modes derive a width: 32 bits in
    // octal give 10.67 + 0.5 = 11.17, so 11 digits; nmZeroDec gives 9.63 + 0.5 = 10.13, so 10.
    if (FNumMode == TNumMode::nmDecimal || FDigits != 0)
        return FDigits;
    // Round(ln(2^Bits) / ln(base) + 0.5), halves to the even neighbour.
    return int(std::nearbyint(FBits * std::log(2.0) / std::log(double(BaseOf(FNumMode))) + 0.5));
}

QString TNumberEdit::FormatPiece(uint64_t AValue, int ADigits) const
{
    switch (FNumMode) {
    case TNumMode::nmDecimal:
    case TNumMode::nmZeroDec:
        return IntToDecGrouped(int64_t(AValue), ADigits, FGroupDigits, FNumMode == TNumMode::nmZeroDec);
    default:
        break;
    }
    // The low 32 bits, or all of them for wider values, as unsigned.
    const uint64_t value = FBits > 32 ? AValue : AValue & 0xFFFFFFFFu;
    // Bits only chooses between 32 and 64 bits here: -1 becomes FFFFFFFF at 8 Bits as well as at
    // 32, and sixteen F digits above that.
    QString text = QString::number(value, BaseOf(FNumMode)).toUpper();
    // Zeros come before grouping, so the blanks do not count as digits, and the prefix comes last,
    // outside the groups: FF with 8 digits in groups of 4 becomes "$0000 00FF".
    text = GroupFromRight(PadLeftChar(text, QLatin1Char('0'), ADigits), FGroupDigits, kBlank);
    return FPrefix ? PrefixOf(FNumMode) + text : text;
}

QString TNumberEdit::ValueText(int64_t AValue) const
{
    if (!FBytes)
        return FormatPiece(uint64_t(AValue), DigitCount());
    // Rounds up to whole bytes: 1 to 8 bits give 1, 9 bits give 2, 32 bits give 4. In this mode
    // the width of a piece comes from ByteDigits, and Digits is not used.
    const int count = (FBits - 1) / 8 + 1;
    const int digits = ByteDigits(FNumMode);
    QString text;
    int64_t value = AValue;
    // Takes the lowest byte first and puts each next one in front. 258 with 16 bits in hexadecimal
    // yields 2, then 1, and so "$01_$02"; every piece carries its own prefix.
    for (int i = 0; i < count; ++i) {
        const QString piece = FormatPiece(uint64_t(value & 255), digits);
        text = text.isEmpty() ? piece : piece + kByteSep + text;
        value /= 256;
    }
    return text;
}

void TNumberEdit::SetValue(int64_t AValue)
{
    // Compared before FValue is overwritten, so showing the same value again after a settings
    // change does not mark the edit modified.
    const bool changed = AValue != FValue;
    FValue = AValue;
    ShowText(ValueText(AValue), changed);
}

int64_t TNumberEdit::GetValue()
{
    const QString text = Text().trimmed();
    if (text.isEmpty() || text == QLatin1String("+") || text == QLatin1String("-"))
        return 0;
    // With Prefix on, the text alone decides: "10" reads as decimal 10 even when the display mode
    // is hexadecimal. With Prefix off the same text in hexadecimal input mode reads as 16.
    const TNumMode mode = FPrefix ? ModeOfPrefix(text.at(0)) : FInpNumMd;
    FConvertError = false;
    uint64_t sum = 0; // wraps instead of overflowing
    QString rest = text;
    // The loop ends when nothing follows a separator, so "1_" reads as 1, without an empty last
    // piece.
    while (!rest.isEmpty()) {
        const qsizetype sep = rest.indexOf(kByteSep);
        const QString piece = sep < 0 ? rest : rest.left(sep);
        rest = sep < 0 ? QString() : rest.mid(sep + 1);
        int64_t value = 0;
        bool ok;
        switch (mode) {
        case TNumMode::nmHex:
            ok = TryHexStrToInt64(piece, value);
            break;
        case TNumMode::nmOctal:
            ok = TryOctStrToInt64(piece, value);
            break;
        case TNumMode::nmBin:
            ok = TryBinStrToInt64(piece, value);
            break;
        default:
            ok = TryDecimalPiece(piece, value);
            break;
        }
        if (!ok) {
            Beep();
            FConvertError = true;
            value = 0;
        }
        // A failed piece still takes its place: "1_x_2" in decimal gives 1, then 256, then 65538.
        // Pieces are not limited to 255, so "1_300" is 556. A single "-1" survives the unsigned
        // sum and casts back to -1.
        sum = sum * 256 + uint64_t(value);
    }
    return int64_t(sum);
}

bool TNumberEdit::CharAllowed(QChar Key, bool AllSelected)
{
    const QString text = Text().trimmed();
    // The first character of the text that will result, assuming the key is not inserted in front:
    // Key itself when it starts or replaces the text, else the existing first character. With "12"
    // in the edit "$" is refused, but with all of it selected "$" switches to hexadecimal and is
    // taken.
    const QChar baseChar = !text.isEmpty() && !AllSelected ? text.at(0) : Key;
    if (FPrefix)
        FInpNumMd = ModeOfPrefix(baseChar);
    const char16_t c = Key.unicode();
    // Lets control characters such as Backspace through, along with the blank used for grouping.
    if (c <= 32)
        return true;
    if (c > 255)
        return false;
    // Checks the character but not its position, so "1-2" can be typed; GetValue reports it when
    // the text is read.
    switch (FInpNumMd) {
    case TNumMode::nmHex:
        return c == u'$' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    case TNumMode::nmOctal:
        return c == u'%' || (c >= u'0' && c <= u'7');
    case TNumMode::nmBin:
        return c == u'!' || c == u'0' || c == u'1';
    default:
        return c == u'+' || c == u'-' || (c >= u'0' && c <= u'9');
    }
}

void TNumberEdit::IncrementValue(int Delta)
{
    // Delta is widened with its sign and added unsigned, because signed overflow would be
    // undefined; the largest value plus 1 wraps to the smallest. The virtual SetValue then clamps
    // in a TRangeEdit.
    SetValue(int64_t(uint64_t(FValue) + uint64_t(int64_t(Delta))));
}

void TNumberEdit::KeyUp()
{
    // Stores without clamping or rewriting, so in a range of 10 .. 99 the user can type "1" on the
    // way to "15".
    FValue = GetValue();
}

void TNumberEdit::Exit()
{
    SetValue(GetValue());
}

// ---------------------------------------------------------------------------
// TRangeEdit

void TRangeEdit::SetMinValue(int64_t AValue)
{
    FMinValue = AValue;
    // Clamps at once, so bounds belong before the value: 150 assigned while the maximum is still
    // 100 is stored as 100, and raising the maximum later does not bring it back.
    SetValue(FValue);
}

void TRangeEdit::SetMaxValue(int64_t AValue)
{
    FMaxValue = AValue;
    SetValue(FValue);
}

bool TRangeEdit::InRange(int64_t AValue) const
{
    return FMinValue == FMaxValue || (AValue >= FMinValue && AValue <= FMaxValue);
}

void TRangeEdit::SetValue(int64_t AValue)
{
    // Same condition as in InRange: equal bounds mean no limit, not a single permitted value.
    if (FMinValue != FMaxValue) {
        if (AValue < FMinValue)
            AValue = FMinValue;
        else if (AValue > FMaxValue)
            AValue = FMaxValue;
    }
    TNumberEdit::SetValue(AValue);
}

void TRangeEdit::Exit()
{
    // Assigned directly, since SetValue would clamp the entry and the range test below could never
    // fail. After the exception FValue still holds the rejected entry.
    FValue = GetValue();
    if (FRangeCheck) {
        FRangeError = !InRange(FValue);
        if (FRangeError) {
            Beep();
            throw EUserRangeError(FMinValue, FMaxValue, NumMode());
        }
    }
    // Clamping changes the value here only with FRangeCheck off; otherwise the test above has
    // already passed.
    SetValue(FValue);
    // Reads the text just shown once more, so the stored value ends up as what that text stands
    // for.
    TNumberEdit::Exit();
}

bool TakeRangeValue(TRangeEdit &AEdit, const std::function<void(const QString &)> &AShow)
{
    // The entry counts as not taken, but AShow stays silent because the view is about to report
    // it.
    if (AEdit.ErrorPending())
        return false;
    try {
        // Only the range error is turned into a message; other exceptions pass on to the caller.
        AEdit.Exit();
    } catch (const EUserRangeError &e) {
        AShow(e.Message());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Floating-point texts

QString FormatNumFloat(double Value, TNumFloatFormat FloatFormat, int Digits, int Decimal)
{
    const QChar decSep = FormatSettings().DecimalSeparator;
    const int digits = std::clamp(Digits, 1, 18);
    const int decimals = std::clamp(Decimal, 0, 18);
    switch (FloatFormat) {
    case TNumFloatFormat::ffNormalized:
        // This form and the SI form receive Digits as given; the clamped copy serves the others.
        return FormatEngineering(Digits, decSep, Value);
    case TNumFloatFormat::ffPrefix:
        return FormatSiPrefixed(Digits, QStringLiteral(" "), decSep, Value);
    case TNumFloatFormat::ffGeneral:
        return GuardedFormat(QStringLiteral("%.*g"), digits, Value);
    case TNumFloatFormat::ffExponent:
        return ExponentForm(Value, digits, decimals);
    case TNumFloatFormat::ffFixed:
    case TNumFloatFormat::ffNumber:
    case TNumFloatFormat::ffCurrency:
        break;
    }
    // Has to precede IntegerDigits, which cannot handle infinities or NAN.
    if (!std::isfinite(Value))
        return GuardedFormat(QStringLiteral("%g"), Value);
    // A value with more integer digits than significant ones does not fit
    // the fixed forms.
    if (IntegerDigits(Value) > digits)
        return GuardedFormat(QStringLiteral("%.*g"), digits, Value);
    // Significant digits are rounded first and decimals placed afterwards: 1234.567 with 5 digits
    // and 2 decimals becomes 1234.6 and shows as 1234.60.
    const double rounded = RoundSignificant(Value, digits);
    const QString pattern = FloatFormat == TNumFloatFormat::ffFixed    ? QStringLiteral("%.*f")
                            : FloatFormat == TNumFloatFormat::ffNumber ? QStringLiteral("%.*n")
                                                                       : QStringLiteral("%.*m");
    return GuardedFormat(pattern, decimals, rounded);
}

// ---------------------------------------------------------------------------
// TFloatEdit

TFloatEdit::TFloatEdit()
{
    SetText(FormatNumFloat(0, FFloatFormat, FDigits, FDecimal));
}

double TFloatEdit::Value() const
{
    const QString &text = Text();
    // A half-typed entry keeps the stored value, so KeyUp does not raise as soon as the user
    // clears the text or types a sign.
    if (text.isEmpty()
        || (text.size() == 1 && (text == QLatin1String(" ") || text == QLatin1String("+") || text == QLatin1String("-"))))
        return FValue;
    const QChar decSep = FormatSettings().DecimalSeparator;
    double value = 0;
    const bool ok = FFloatFormat == TNumFloatFormat::ffPrefix ? TryStrToSiValue(text, value, decSep)
                                                               : TryFloatText(RemoveBlanks(text), decSep, value);
    if (!ok)
        throw EConvertError(GuardedFormat(TrDomain(kDialogsDomain, "'%s' is not a valid floating point value"), text));
    return value;
}

void TFloatEdit::SetValue(double AValue)
{
    const bool changed = AValue != FValue;
    // Keeps the full precision while the text is rounded, so stepping and format changes work from
    // the exact value until the text is read back.
    FValue = AValue;
    QString text = FormatNumFloat(AValue, FFloatFormat, FDigits, FDecimal);
    text = FThSep.isNull() ? text.trimmed() : vl::GroupDigits(text, FThSep, false);
    ShowText(text, changed);
}

void TFloatEdit::SetDigits(int AValue)
{
    if (AValue == FDigits)
        return;
    FDigits = AValue;
    Redisplay();
}

void TFloatEdit::SetDecimal(int AValue)
{
    if (AValue == FDecimal)
        return;
    FDecimal = AValue;
    Redisplay();
}

void TFloatEdit::SetFloatFormat(TNumFloatFormat AValue)
{
    if (AValue == FFloatFormat)
        return;
    FFloatFormat = AValue;
    Redisplay();
}

void TFloatEdit::SetThSeparator(QChar AValue)
{
    if (AValue == FThSep)
        return;
    FThSep = AValue;
    Redisplay();
}

bool TFloatEdit::CharAllowed(QChar Key, bool)
{
    const char16_t c = Key.unicode();
    if (c <= 32)
        return true;
    const char16_t decSep = FormatSettings().DecimalSeparator.unicode() & 0xFF;
    // Judges the character alone; order and completeness are left to Value, which rejects a text
    // such as "1E" until an exponent digit follows.
    return c == u'+' || c == u'-' || (c >= u'0' && c <= u'9') || c == u'E' || c == u'e' || c == decSep;
}

void TFloatEdit::IncrementValue(int Delta)
{
    // With a multiplier of 0.5, a Delta of 2 takes a stored 1.0 to 2.0.
    SetValue(Delta * FMult + FValue);
}

void TFloatEdit::KeyUp()
{
    // When Value raises, the assignment does not happen and the previous FValue stays.
    FValue = Value();
}

void TFloatEdit::Exit()
{
    // The stored value becomes what the text shows: 2.71828 displayed as 2.72 with two decimals is
    // 2.72 afterwards.
    SetValue(Value());
}

// ---------------------------------------------------------------------------
// TNumUpDown

TNumUpDown::~TNumUpDown()
{
    // Detach, unlike SetAssociate, sends no notification, so observers are not called for buttons
    // being destroyed.
    Detach();
}

void TNumUpDown::Detach()
{
    if (FAssociate && FAssociate->FUpDown == this)
        FAssociate->FUpDown = nullptr;
    FAssociate = nullptr;
}

void TNumUpDown::SetAssociate(TCustomNumEdit *AEdit)
{
    // Checked before Detach, so a refused edit leaves the present attachment whole. Attaching the
    // same edit again passes.
    if (AEdit && AEdit->FUpDown && AEdit->FUpDown != this)
        throw Exception(GuardedFormat(TrDomain(kDialogsDomain, "%s is already associated with %s"), AEdit->Name,
                                      AEdit->FUpDown->Name));
    Detach();
    if (AEdit) {
        FAssociate = AEdit;
        AEdit->FUpDown = this;
    }
    Notify(TStateAspect::saItems);
}

void TNumUpDown::SetAlignButton(TUDAlignButton AValue)
{
    if (AValue == FAlignButton)
        return;
    FAlignButton = AValue;
    Notify(TStateAspect::saItems);
}

void TNumUpDown::StepUp()
{
    // The edit steps before the event fires, so a handler sees the new value. There is no
    // AcceptsUser test here; MouseUp and UserKey make it before calling.
    if (FAssociate)
        FAssociate->IncrementValue(FIncrement);
    Fire(OnUpClick);
}

void TNumUpDown::StepDown()
{
    if (FAssociate)
        FAssociate->IncrementValue(-FIncrement);
    Fire(OnDownClick);
}

bool TNumUpDown::InUpArea(QPoint APoint, QSize ASize)
{
    // For a height of 21 this covers rows 0 to 10, while the down area starts at row 10. The
    // shared row counts as up because both mouse methods test the up area first.
    return QRect(0, 0, ASize.width(), ASize.height() / 2 + 1).contains(APoint);
}

bool TNumUpDown::InDownArea(QPoint APoint, QSize ASize)
{
    const int top = ASize.height() / 2;
    return QRect(0, top, ASize.width(), ASize.height() - top).contains(APoint);
}

void TNumUpDown::MouseDown(QPoint APoint, QSize ASize)
{
    if (!AcceptsUser())
        return;
    // Pressing only marks an arrow; the step waits for MouseUp.
    if (InUpArea(APoint, ASize))
        FUpState = true;
    else
        FDownState = true;
    Notify(TStateAspect::saChecked);
}

void TNumUpDown::MouseUp(QPoint APoint, QSize ASize)
{
    // Evaluated before the marks are cleared. Pressing one arrow and releasing over the other,
    // outside their shared row, steps neither.
    const bool up = FUpState && InUpArea(APoint, ASize);
    const bool down = !up && FDownState && InDownArea(APoint, ASize);
    // Cleared before the AcceptsUser test, so an arrow does not stay pressed when the control was
    // disabled while the button was down.
    FUpState = false;
    FDownState = false;
    Notify(TStateAspect::saChecked);
    if (!AcceptsUser())
        return;
    if (up)
        StepUp();
    else if (down)
        StepDown();
}

bool TNumUpDown::UserKey(QChar AKey)
{
    if (!AcceptsUser())
        return false;
    if (AKey == QLatin1Char('+')) {
        StepUp();
        return true;
    }
    if (AKey == QLatin1Char('-')) {
        StepDown();
        return true;
    }
    return false;
}

} // namespace vl
