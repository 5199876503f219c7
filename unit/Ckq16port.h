#pragma once
// The programmer's end of the unit protocol: frames to the unit's four host
// registers, the command mailbox to its processor, and the memory,
// control-register and flash commands carried by the mailbox.
#include <cstdint>

#include "report/Creport.h"
#include "serial/Csilavcpport.h"

// Bounds the wait for a mailbox answer.
class CMsTimer {
 public:
  static uint32_t StableTick();
  void Arm(uint32_t limitMs);
  uint32_t Elapsed() const;
  bool Expired() const;

 private:
  uint32_t startTick = 0;
  uint32_t limit = 0;
};

class CKQ16port : public CSilaVCPport {
 public:
  // The unit protocol's own failure texts.
  static constexpr char kTextTooLarge[] =
      "*** Error (OKQ) *** : Host data package size is too large ***";
  static constexpr char kTextRxbTimeout[] = "*** Error (OKQ) *** : Risc RxbFull Timeout ***";
  static constexpr char kTextNack[] = "*** Error (OKQ) *** : Risc cmd NACK response recieved ***";

  static constexpr uint32_t kReadyWaitMs = 2500;  // mailbox answer must be ready within this
  static constexpr uint32_t kReplyTimeoutMs = 100;  // read time-out base set by Connect

  CKQ16port();
  ~CKQ16port() = default;

  void SetReport(CReport* report);
  int Connect(int32_t unitType, int32_t deviceNumber);
  int Disconnect();

  // Host register access.
  int WriteHostRegister(uint8_t reg, const uint16_t* words, uint32_t n);
  int ReadHostRegister(uint8_t reg, uint16_t* words, uint32_t n);
  int WriteRegWords(uint8_t reg, const uint32_t* values, uint32_t n);
  int ReadRegWords(uint8_t reg, uint32_t* values, uint32_t n);

  // Command mailbox: one request / answer exchange through register 3.
  int RiscCommand(uint16_t* words, uint32_t txCount, uint32_t rxCount);

  // Unit commands.
  int ReadMemory(uint16_t address, uint32_t* values, uint32_t n);
  int EraseSectors(const uint32_t* addresses, uint32_t n);
  int WriteFlash(uint32_t address, const uint32_t* values, uint32_t n);
  int ReadFlash(uint32_t address, uint32_t* values, uint32_t n);
  int WriteControlRegister(uint16_t index, uint16_t value);
  int ReadControlBlock(uint16_t index, uint16_t values16[16]);
  int WriteControlRegisters(uint16_t index, const uint32_t* values, uint32_t n);
  int ReadControlRegisters(uint16_t index, uint32_t* values, uint32_t n);
  void Progress(const char* text);

  // Told of every completed frame exchange: bytes sent and bytes received.
  // For benchmarks and traces; nullptr stops it.
  using ExchangeObserver = void (*)(void* context, uint32_t sent, uint32_t received);
  void SetExchangeObserver(ExchangeObserver observer, void* context);

  // Told after each erased sector and each flash block written or read: how
  // much of the call is done, in sectors (erase) or words (write, read), of
  // its total. For progress displays; nullptr stops it.
  enum class FlashOperation { Erase, Write, Read };
  using ProgressObserver = void (*)(void* context, FlashOperation operation, uint32_t done,
                                    uint32_t total);
  void SetProgressObserver(ProgressObserver observer, void* context);

 protected:
  CReport* report;
  uint32_t blockLength;
  uint16_t wordBuffer[516];
  // The largest frame or reply (65 bytes), one byte more to notice a reply
  // longer than asked, and the zero byte the serial read stores behind.
  uint8_t frameBuffer[67];

 private:
  static constexpr uint32_t kChunkWords = 16;  // what the chunking operations move per frame

  int Announce(uint32_t n);
  int FrameCommand(uint8_t kind, uint8_t reg, uint32_t n, uint8_t& command);
  int Exchange(uint32_t sendCount, uint32_t replyCount);
  int ReadReply(uint32_t count);
  int OutOfStep();
  int CheckInStep(uint32_t quietMs);
  int Command(uint32_t txCount, uint32_t rxCount);
  void PutFlashHeader(uint16_t code, uint32_t address, uint32_t count);
  void TellProgress(FlashOperation operation, uint32_t done, uint32_t total);

  // Set once a reply brought more bytes than asked: the stream is no longer
  // in step with the frames, so no frame goes out until the next Connect.
  bool outOfStep = false;
  ExchangeObserver observer = nullptr;
  void* observerContext = nullptr;
  ProgressObserver progressObserver = nullptr;
  void* progressContext = nullptr;
};
