#include "engine/CUSB_Flash.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "images/images.h"
#include "product/unit_variants.h"

// One per thread: an engine is driven from one thread (engine/README.md).
constinit thread_local int32_t NextStep = NextCheckUnit;
const char kFlashEndLine[] = "--------------------------- End ---------------------------------";
const char kNoLinkLine[] = "*** Error (FLASH) *** : No link to the unit available *** ";

namespace {

// The link test: the word written to register 3 must come back unchanged.
constexpr int kLinkTestCycles = 20;
constexpr uint32_t kControlWord = 0x2B01;
constexpr uint32_t kTestWord = 0x55AA;
constexpr uint16_t kBuildAddress = 528;
constexpr uint16_t kSecondAddress = 634;  // read after the build; its value is not used
constexpr uint32_t kExpectedBuild = kCarriedBuild;
constexpr int32_t kDeviceNumber = 1;      // the first port found for the variant
constexpr uint16_t kControlRegister = 35;
constexpr uint32_t kFlashEnableBit = 2;   // bit 1 of control register 35

// The tag is at most 47 words behind its separator.
constexpr uint32_t kMaxTagWords = 47;
constexpr size_t kTagBufferSize = 128;

const char kHeaderLooking[] = "--STEP%d--: Looking for OrvelTone KQ unit . . . . . . . . . . . ";
const char kHeaderLink[] = "--STEP%d--: Checking USB data communication . . . . . . . . . . ";
const char kHeaderFirmware[] = "--STEP%d--: Checking Firmware Version . . . . . . . . . . . . . ";
const char kHeaderVerify[] = "--STEP%d--: Verifying Flash Image ";
const char kHeaderProgram[] = "--STEP%d--: Programming Flash Image ";
const char kOk[] = "OK    ";
const char kError[] = "ERROR ";
const char kHostError[] = "*** Error (Host) *** : Host Write/Read error *** ";
const char kBuildLine[] = "  > Build = %d                 %s ";
const char kUpToDate[] = "  > Current Firmware is up-to-date              ";
const char kPressVerify[] = "  > Press 'Continue' to verify the Flash Image  ";
const char kNotUpToDate[] = "  > Current Firmware is not up-to-date !        ";
const char kPressUpdate[] = "  > Press 'Continue' to start Firmware update   ";
const char kWarning[] = "  ##WARNING##: Do NOT switch off the unit during programming !";
const char kMemoryError[] = "*** Error *** : Unable to allocate MEMORY !!! ***";
const char kReprogram[] = "  > Please REPROGRAM the Firmware again !!      ";
const char kMismatch[] = "  > Mismatch between Version nmb and Firmware   ";
const char kInfo[] = "  ##INFO###: The update is only affective after powering down/up !";
const char kErasing[] = "  > Erasing Flash. . . . . . . . . . . . . . . . . ";
const char kProgramming[] = "  > Programming image. ";
const char kIllegalState[] = "*** Error (FLASH) *** : Illegal program state entered *** ";

bool IsSeparator(uint32_t element) { return element == 0x0000 || element == 0x0020; }

// How a step failed, from the fixed text of the port or the unit link that
// failed it (a failure to find or open the port is told by its layer).
FailureCause CauseOf(const char* text) {
  const auto is = [text](CCOMport::Message m) { return text == CCOMport::MessageText(m); };
  if (is(CCOMport::kTransmission) || is(CCOMport::kReception) || is(CCOMport::kReceptionTimeout) ||
      text == CKQ16port::kTextRxbTimeout || text == kHostError) {
    return FailureCause::Line;
  }
  return text == CKQ16port::kTextNack ? FailureCause::Refused : FailureCause::Host;
}

FailureCause CauseOf(FailedLayer layer, const char* text) {
  return layer == FailedLayer::SerialOpen ? FailureCause::Port : CauseOf(text);
}

}  // namespace

CZELKflash::CZELKflash(platform::TextPane* memo, platform::WindowHandle windowHandle,
                       EngineAllocations allocations)
    : CReport(memo),
      hWindow(windowHandle),
      programmed(0),
      command(Idle),
      stepNumber(1),
      lineBuffer{},
      unitType(UnitFerro),
      image(nullptr),
      imageWords(kImageWords),
      foundA(0),
      foundB(0),
      allocations(std::move(allocations)) {
  SelectUnitType(UnitFerro);
  // Without memory for the link the engine still runs, and says so where a
  // step needs the link.
  if (this->allocations.link) {
    port = this->allocations.link();
  } else {
    port.reset(new (std::nothrow) CKQ16port());
  }
  if (!port) return;
  port->SetReport(this);
  port->SetProgressObserver(&CZELKflash::OnFlashProgress, this);
}

CZELKflash::~CZELKflash() {
  if (port) port->Disconnect();
  port.reset();
}

void CZELKflash::SelectUnitType(int32_t type) {
  const UnitVariant* variant = FindUnitVariant(type);
  if (variant == nullptr) return;  // any other type changes nothing
  unitType = variant->type;
  image = CarriedImage(*variant);
  imageWords = kImageWords;
}

int CZELKflash::ProbeUnit(int32_t type) {
  int32_t* found = type == UnitFerro ? &foundA : type == UnitLumen ? &foundB : nullptr;
  if (found == nullptr) return 0;
  if (port && port->Connect(type, kDeviceNumber)) {
    port->Disconnect();
    *found = 1;
    return 1;
  }
  *found = 0;
  return 0;
}

int32_t CZELKflash::ProbeAndSelect() {
  const bool foundFerro = ProbeUnit(UnitFerro) == 1;
  const bool foundLumen = ProbeUnit(UnitLumen) == 1;
  const int32_t chosen = foundFerro ? UnitFerro : foundLumen ? UnitLumen : 0;
  SelectUnitType(chosen);
  return chosen;
}

void CZELKflash::OnIdle(void* /*sender*/, bool& done) {
  uint32_t message = 0;
  switch (command) {
    case Idle:
      return;  // done stays as the caller set it: the program may sleep
    case Start:
      ProbeUnit(UnitFerro);
      ProbeUnit(UnitLumen);
      stepNumber = 1;
      NextStep = NextCheckUnit;
      status.Begin(unitType);
      command = Run;
      message = WM_FLASH_BUSY;
      break;
    case Continue:
      status.Resume();
      command = Run;
      message = WM_FLASH_BUSY;
      break;
    case Run:
      command = RunStep();
      break;
    case Wait:
      command = Idle;
      message = WM_FLASH_WAIT;
      break;
    case Finish:
      if (port) port->Disconnect();
      command = Idle;
      message = WM_FLASH_DONE;
      break;
    default:
      command = Idle;
      break;
  }
  done = false;
  // The new state is stored before the window can see the message.
  if (message != 0) platform::PostWindowMessage(hWindow, message, 0, 0);
}

FlashCommand CZELKflash::RunStep() {
  switch (NextStep) {
    case NextCheckUnit: return StepCheckUnit(NextStep);
    case NextVerify: return StepVerify(NextStep);
    case NextProgram: return StepProgram(NextStep);
    default:
      Print(kIllegalState, NewLine);
      status.Fail(FailedLayer::Engine, FailureCause::Host, kIllegalState, 0, std::string());
      return Finish;
  }
}

void CZELKflash::PrintHeader(const char* format) {
  std::snprintf(lineBuffer, sizeof lineBuffer, format, stepNumber);
  ++stepNumber;
  Print(lineBuffer, NewLine);
}

FlashCommand CZELKflash::FailWith(FailedLayer layer, const char* text) {
  Print(kError, Append);
  Print(text, NewLine);
  status.Fail(layer, CauseOf(layer, text), text, 0, std::string());
  return Finish;
}

FlashCommand CZELKflash::FailWithPortError(FailedLayer layer) {
  const char* text = port->GetErrorText();
  Print(kError, Append);
  Print(text, NewLine);
  // The system's reason belongs to this failure only when the port's last
  // word was its own open failure (the open, or the line it sets up; a later
  // refused setting leaves the port in use and is not reported here).
  const bool openFailed = text == CCOMport::MessageText(CCOMport::kOpenFailed) ||
                          (layer == FailedLayer::SerialOpen &&
                           text == CCOMport::MessageText(CCOMport::kCommState));
  status.Fail(layer, CauseOf(layer, text), text, openFailed ? port->LastOpenErrno() : 0,
              port->LastOpenPath());
  return Finish;
}

void CZELKflash::OnFlashProgress(void* context, CKQ16port::FlashOperation operation, uint32_t done,
                                 uint32_t /*total*/) {
  auto* engine = static_cast<CZELKflash*>(context);
  const bool erase = operation == CKQ16port::FlashOperation::Erase;
  engine->status.SetWordsDone(erase ? done * kSectorWords : done);
}

FlashCommand CZELKflash::StepCheckUnit(int32_t& next) {
  status.EnterPhase(UpdatePhase::Check, 0);
  PrintHeader(kHeaderLooking);
  if (!port) return FailWith(FailedLayer::Memory, kNoLinkLine);
  if (!port->Connect(unitType, kDeviceNumber)) return FailWithPortError(FailedLayer::SerialOpen);
  Print(kOk, Append);

  PrintHeader(kHeaderLink);
  const uint32_t control = kControlWord;
  const uint32_t test = kTestWord;
  for (int cycle = 0; cycle < kLinkTestCycles; ++cycle) {
    if (!port->WriteRegWords(0, &control, 1)) return FailWithPortError(FailedLayer::Link);
    port->WriteRegWords(3, &test, 1);  // a failure shows in the read-back
    port->WriteRegWords(0, &control, 1);
    uint32_t echo = 0;
    if (!port->ReadRegWords(3, &echo, 1)) return FailWithPortError(FailedLayer::Link);
    if (echo != kTestWord) return FailWith(FailedLayer::Link, kHostError);
  }
  Print(kOk, Append);

  PrintHeader(kHeaderFirmware);
  port->WriteRegWords(0, &control, 1);
  uint32_t build = 0;
  uint32_t second = 0;
  if (!port->ReadMemory(kBuildAddress, &build, 1)) return FailWithPortError(FailedLayer::Mailbox);
  const bool current = build == kExpectedBuild;
  status.SetBuild(build, current);
  if (!port->ReadMemory(kSecondAddress, &second, 1)) return FailWithPortError(FailedLayer::Mailbox);
  char tag[kTagBufferSize];
  ImageTag(image, imageWords, tag);

  Print(current ? kOk : kError, Append);
  // Only a five-digit build with the longest tag would be cut here; snprintf
  // never writes past the buffer and always terminates it.
  if (std::snprintf(lineBuffer, sizeof lineBuffer, kBuildLine, static_cast<int>(build),
                    current ? tag : "") < 0) {
    lineBuffer[0] = '\0';
  }
  Print(lineBuffer, NewLine);
  if (current) {
    Print(kUpToDate, NewLine);
    Print(kPressVerify, NewLine);
    next = NextVerify;
    status.Stop(UpdateResult::VerificationOffered);
    return Wait;
  }
  Print(kNotUpToDate, NewLine);
  Print(kPressUpdate, NewLine);
  Print("", NewLine);
  Print(kWarning, NewLine);
  Print("", NewLine);
  next = NextProgram;
  status.Stop(UpdateResult::ProgrammingOffered);
  return Wait;
}

FlashCommand CZELKflash::StepVerify(int32_t& next) {
  status.EnterPhase(UpdatePhase::Verify, imageWords);
  PrintHeader(kHeaderVerify);
  if (!port) return FailWith(FailedLayer::Memory, kNoLinkLine);
  std::unique_ptr<uint32_t[]> buffer;
  if (allocations.readBackBuffer) {
    buffer = allocations.readBackBuffer(imageWords);
  } else {
    buffer.reset(new (std::nothrow) uint32_t[imageWords]);
  }
  if (!buffer) return FailWith(FailedLayer::Memory, kMemoryError);
  if (!port->ReadFlash(0, buffer.get(), imageWords)) return FailWithPortError(FailedLayer::FlashCommand);

  // The whole area is read first, so a difference costs no less time than a match.
  bool equal = true;
  for (uint32_t i = 0; i < imageWords && equal; ++i) equal = buffer[i] == image[i];
  buffer.reset();
  if (!equal) {
    Print(kError, Append);
    Print(programmed == 1 ? kReprogram : kMismatch, NewLine);
    Print(kPressUpdate, NewLine);
    Print("", NewLine);
    next = NextProgram;
    status.Stop(UpdateResult::ProgrammingOffered);
    return Wait;
  }
  Print(kOk, Append);
  Print("", NewLine);
  if (programmed == 1) {
    Print(kInfo, NewLine);
    Print("", NewLine);
  }
  Print(kFlashEndLine, NewLine);
  status.Stop(UpdateResult::Verified);
  return Finish;
}

FlashCommand CZELKflash::StepProgram(int32_t& next) {
  // No header yet: a failure here ends the previous step's last line.
  if (!port) return FailWith(FailedLayer::Memory, kNoLinkLine);
  uint32_t control = 0;
  if (!port->ReadControlRegisters(kControlRegister, &control, 1)) {
    return FailWithPortError(FailedLayer::Mailbox);
  }
  control |= kFlashEnableBit;
  if (!port->WriteControlRegisters(kControlRegister, &control, 1)) {
    return FailWithPortError(FailedLayer::Mailbox);
  }

  PrintHeader(kHeaderProgram);
  // The phase is entered before its line shows: whoever sees the line and
  // stops the program finds the flash in that phase.
  status.EnterPhase(UpdatePhase::Erase, kEraseSectorCount * kSectorWords);
  Print(kErasing, NewLine);
  if (!port->EraseSectors(EraseSectorTable, kEraseSectorCount)) {
    return FailWithPortError(FailedLayer::FlashCommand);
  }
  Print(kOk, Append);
  status.EnterPhase(UpdatePhase::Program, imageWords);
  Print(kProgramming, NewLine);
  if (!port->WriteFlash(0, image, imageWords)) return FailWithPortError(FailedLayer::FlashCommand);
  Print(kOk, Append);
  programmed = 1;
  status.SetProgrammed();
  next = NextVerify;
  return Run;
}

void CZELKflash::ImageTag(const uint32_t* image, uint32_t count, char* out) {
  std::strcpy(out, "[]");
  if (image == nullptr || count == 0) return;

  // Walk back from the last word to the separator, never below the first
  // word and never past the longest tag.
  uint32_t tagWords = 0;
  bool separatorFound = false;
  while (tagWords < count && tagWords <= kMaxTagWords) {
    if (IsSeparator(image[count - 1 - tagWords])) {
      separatorFound = true;
      break;
    }
    ++tagWords;
  }
  if (!separatorFound) return;

  char text[2 * kMaxTagWords + 2];  // two characters a word, "]" and the terminator
  size_t length = 0;
  for (uint32_t i = count - tagWords; i < count; ++i) {
    text[length++] = static_cast<char>(image[i] & 0xFF);
    text[length++] = static_cast<char>((image[i] >> 8) & 0xFF);
  }
  text[length++] = ']';
  text[length] = '\0';

  const char* marker = nullptr;
  for (const UnitVariant* variant : kUnitVariants) {
    marker = std::strstr(text, variant->tagMarker);
    if (marker != nullptr) break;
  }
  if (marker == nullptr) return;
  std::snprintf(out, kTagBufferSize, "%s", marker);
  out[0] = '[';
}
