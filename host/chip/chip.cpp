// The switch chip's devices assembled, its chip-fault command, and the external-bus device.
#include "host/chip/chip.h"

#include "host/board/ports.h"

#include <algorithm>
#include <string>

#include "host/chip/board_phys.h"
#include "host/chip/mac_xaui.h"
#include "host/os/internal/host_kernel.h"

namespace chip {

// Joins the chip's devices into one board device and puts it on the bus beside the external-bus
// device. Bus accesses go to the CMIC window, while the host-side register and table views reach
// the blocks through the S-channel's withBus. Frames from the ports enter the pipeline through the
// handler that attachToBoard sets, and frames sent by the packet DMA engine through the hook set
// here. The hooks capture this, so the object must stay at one address, as the instance behind
// switchChip() does.
SwitchChip::SwitchChip() {
    // The devices are tied together in the body because every member is built by then, whatever
    // its place in the class.
    schan_.withBus([&](SbusBlocks &b) {
        b.addAgent(&l2_);
        b.addAgent(&l2Engine_);
        b.addAgent(&l3_);
        b.addAgent(&counters_);
        b.addAgent(&mmu_);
        return 0;
    });
    l2_.setEngine(&l2Engine_);
    reset_.setBlocksResetListener([this] { l2Engine_.settingChanged(); });
    schan_.setLevelSources([this] { return l2Engine_.pendingSources(); });
    pipeline_.setL2(&l2Engine_);
    pipeline_.setRouting(&route_);
    mac_.setCpuCells([this](int cos) { return dma_.heldCells(cos); });
    mac_.setQueuedCells(
        [this](int port, int cos) { return pipeline_.qos().waitingCells(port, cos); },
        [this](int port) { pipeline_.qos().flush(port); });
    dma_.setTransmit(
        [this](int port, const std::vector<uint8_t> &frame) { pipeline_.fromCpu(port, frame); });
}

// The order here is the order of power-on, of clearing faults and of the chip-fault listing. A
// device missing from the list gets none of the three from here.
std::vector<ChipDevice *> SwitchChip::devices() {
    return {&cmic_, &schan_, &tables_, &dma_, &l2_,      &l2Engine_, &l3_,    &reset_, &i2c_,
            &miim_, &pci_,   &mac_,    &mmu_, &statDma_, &xport_,    &bsafe_, &led_};
}

void SwitchChip::reset() {
    for (ChipDevice *dev : devices()) dev->powerOn();
    // The pipeline is not in devices(), so its queues need their own reset.
    pipeline_.qos().reset();
}

void SwitchChip::clearFaults() {
    for (ChipDevice *dev : devices()) dev->clearFaults();
}

bool SwitchChip::sbusRegister(uint32_t addr, uint32_t *value) {
    return schan_.withBus([&](SbusBlocks &b) { return b.registerValue(addr, value); });
}

bool SwitchChip::setSbusRegister(uint32_t addr, uint32_t value) {
    return schan_.withBus([&](SbusBlocks &b) { return b.setRegisterValue(addr, value); });
}

bool SwitchChip::tableEntry(uint32_t addr, uint32_t *entry, int words) {
    return schan_.withBus([&](SbusBlocks &b) { return b.tableEntry(addr, entry, words); });
}

bool SwitchChip::setTableEntry(uint32_t addr, const uint32_t *entry, int words) {
    return schan_.withBus([&](SbusBlocks &b) { return b.setTableEntry(addr, entry, words); });
}

std::vector<std::pair<uint32_t, uint32_t>> SwitchChip::sbusRegisters() {
    return schan_.withBus([&](SbusBlocks &b) { return b.registerValues(); });
}

bool SwitchChip::stickTableBit(uint32_t addr, int bit, bool value) {
    return schan_.withBus([&](SbusBlocks &b) { return b.stickTableBit(addr, bit, value); });
}

bool SwitchChip::badTableCell(uint32_t addr) {
    return schan_.withBus([&](SbusBlocks &b) { return b.badTableCell(addr); });
}

bool SwitchChip::addTableStorage(uint32_t base, int entries, int words) {
    return schan_.withBus([&](SbusBlocks &b) { return b.addTableStorage(base, entries, words); });
}

bool SwitchChip::addRegisterStorage(uint32_t addr) {
    return schan_.withBus([&](SbusBlocks &b) { return b.addRegisterStorage(addr); });
}

bool SwitchChip::addViewStorage(uint32_t base, int entries, int words, uint32_t fullBase, int group,
                                int slotBits) {
    return schan_.withBus([&](SbusBlocks &b) {
        return b.addViewStorage(base, entries, words, fullBase, group, slotBits);
    });
}

// The list is built anew on each call: the devices' words in devices() order, then clear and help.
// A handler answers with text, or with nullopt when the arguments do not suit it, which
// faultCommand turns into the usage line.
std::vector<SwitchChip::Fault> SwitchChip::faults() {
    std::vector<Fault> out;
    for (ChipDevice *dev : devices()) {
        for (FaultWord &w : dev->faultWords()) out.push_back({dev->name(), std::move(w)});
    }
    out.push_back({"chip",
                   {"clear", "", "ends every fault above (what an injection latched stays)",
                    [this](const std::vector<std::string> &a) -> std::optional<std::string> {
                        if (!a.empty()) return std::nullopt;
                        clearFaults();
                        return "cleared";
                    }}});
    out.push_back(
        {"chip",
         {"help", "", "one line per fault word: its arguments and what it does",
          [this](const std::vector<std::string> &a) -> std::optional<std::string> {
              if (!a.empty()) return std::nullopt;
              // The list is fetched when help runs, not while it is being built, which would
              // recurse without end.
              std::vector<Fault> all = faults();
              size_t width = 0;
              for (const Fault &f : all) {
                  width = std::max(width, f.word.word.size() + 1 + f.word.arguments.size());
              }
              std::string out;
              for (const Fault &f : all) {
                  std::string head = f.word.word;
                  if (!f.word.arguments.empty()) head += " " + f.word.arguments;
                  // width counts a space even for a word without arguments, so no head is longer
                  // than width and the padding is at least two spaces. With width 20, the 5
                  // characters of "clear" are followed by 17 spaces.
                  out += head + std::string(width + 2 - head.size(), ' ') + f.word.help + "\n";
              }
              return out;
          }}});
    return out;
}

std::string SwitchChip::faultSynopsis() {
    std::string out;
    for (const Fault &f : faults()) {
        if (!out.empty()) out += " | ";
        out += f.word.word;
        if (!f.word.arguments.empty()) out += " " + f.word.arguments;
    }
    return out;
}

// words[0] is the command's own name, words[1] picks the fault word and the rest go to its
// handler. For "chip-fault clear now" the handler gets one argument, returns nullopt, and the
// answer is the usage line. The first matching word decides, so fault words need to differ between
// devices.
std::string SwitchChip::faultCommand(const std::vector<std::string> &words) {
    if (words.size() >= 2) {
        for (const Fault &f : faults()) {
            if (f.word.word != words[1]) continue;
            std::optional<std::string> answer = f.word.handler({words.begin() + 2, words.end()});
            if (answer) return *answer;
            break;
        }
    }
    return "error: usage: chip-fault " + faultSynopsis();
}

ExtBusDevice::ExtBusDevice() : regs_(kExtBusWindowSize / 4, 0) {}

// The register behind a half-word address: upper 16 bits kept, lower 16 bits halved.
uint32_t ExtBusDevice::regOfHalf(uint32_t halfOffset) {
    // Offset 0x10208 gives 0x10104. Its partner 0x1020A gives 0x10105, which the division by 4 in
    // read and write puts on the same register.
    return (halfOffset & 0xFFFF0000u) | ((halfOffset & 0xFFFFu) >> 1);
}

// One flag serves the whole 16-bit port, so its reads must come in pairs; the second takes its
// half from the latch whatever its offset. Writes have a flag of their own and do not disturb a
// read pair.
uint32_t ExtBusDevice::read(uint32_t offset, int width) {
    std::lock_guard<std::mutex> g(mutex_);
    uint32_t value;
    if (width == 2) {
        if (!readHigh_) {
            // The whole register is latched so that both halves belong to one moment, even if
            // setReg changes it in between: 0x12345678 reads as 0x5678, then 0x1234.
            readLatch_ = regs_[(regOfHalf(offset) % kExtBusWindowSize) / 4];
            value = readLatch_ & 0xFFFFu;
        } else {
            value = readLatch_ >> 16;
        }
        readHigh_ = !readHigh_;
    } else {
        uint32_t w = regs_[(offset % kExtBusWindowSize) / 4];
        value = width == 4 ? w : laneOf(w, offset, width);
    }
    log_.push_back({false, offset, width, value});
    return value;
}

void ExtBusDevice::write(uint32_t offset, uint32_t value, int width) {
    std::lock_guard<std::mutex> g(mutex_);
    log_.push_back({true, offset, width, value});
    if (width == 2) {
        if (!writeHigh_) {
            writeLow_ = value & 0xFFFFu;
        } else {
            // The second half's offset chooses the register; the first half's is only logged.
            // 0x5678 followed by 0x1234 stores 0x12345678.
            regs_[(regOfHalf(offset) % kExtBusWindowSize) / 4] = (value << 16) | writeLow_;
        }
        writeHigh_ = !writeHigh_;
        return;
    }
    uint32_t &w = regs_[(offset % kExtBusWindowSize) / 4];
    w = width == 4 ? value : withLane(w, offset, value, width);
}

uint32_t ExtBusDevice::reg(uint32_t offset) {
    std::lock_guard<std::mutex> g(mutex_);
    return regs_[(offset % kExtBusWindowSize) / 4];
}

void ExtBusDevice::setReg(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> g(mutex_);
    regs_[(offset % kExtBusWindowSize) / 4] = value;
}

std::vector<ExtBusDevice::Access> ExtBusDevice::log() {
    std::lock_guard<std::mutex> g(mutex_);
    return log_;
}

void ExtBusDevice::clearLog() {
    std::lock_guard<std::mutex> g(mutex_);
    log_.clear();
    readHigh_ = false;
    writeHigh_ = false;
}

SwitchChip &switchChip() {
    static SwitchChip *chip = new SwitchChip;  // outlives the bus: never destroyed
    return *chip;
}

ExtBusDevice &extBus() {
    static ExtBusDevice *dev = new ExtBusDevice;
    return *dev;
}

bool parseNumber(const std::string &text, uint32_t *out) {
    if (text.empty()) return false;
    size_t used = 0;
    unsigned long v;
    try {
        // Base 0 goes by the prefix: "0x10" is 16, "10" is 10 and "010", taken as octal, is 8.
        // Text without a number, or with one too large for unsigned long, throws.
        v = std::stoul(text, &used, 0);
    } catch (const std::exception &) {
        return false;
    }
    // stoul stops at the first character it cannot use, so "12ab" leaves used at 2 of 4 and is
    // refused. The range check matters where unsigned long has 64 bits. On failure *out keeps its
    // value.
    if (used != text.size() || v > 0xffffffffu) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

namespace {

// A line-side loopback (the copper PHY's remote loopback, the 10G MAC's RMTLOOP) sends what
// arrives from the line back to it. A loop of lines (a plug, or a cable to another such port)
// would never end: past kLineHops returns in one pass the frame is dropped.
constexpr int kLineHops = 256;

void lineLoop(int port, const board::Frame &frame) {
    // Counts nested calls on this thread, for when portTransmit leads back into the ingress
    // handler before it returns. The count falls as the calls unwind, so the next frame starts
    // from 0.
    thread_local int hops = 0;
    if (hops >= kLineHops) return;
    ++hops;
    board::portTransmit(port, frame);
    --hops;
}

}  // namespace

void attachToBoard() {
    static std::once_flag once;
    std::call_once(once, [] {
        board::mapDevice(kRegBase, kRegWindowSize, &switchChip(), "switch chip");
        board::mapDevice(kExtBusBase, kExtBusWindowSize, &extBus(), "external bus");
        board::pciConfigBus().attach(0, 0, 0, &switchChip().pciHeader());
        board::setPortIngress([](int port, const board::Frame &frame) {
            // Loopback is tested before passes, so a looped frame goes back to the line even when
            // the PHY passes nothing, and it does not enter the pipeline.
            const PortPhyState phys = portPhyState(port);
            if (phys.lineLoopback || switchChip().xport().remoteLoopback(port)) {
                lineLoop(port, frame);
                return;
            }
            // A frame for the CPU reaches its receive chain on a reading thread's own time, and
            // the interrupt that reports it is taken there once it is on it (declared first: it
            // ends after the walk).
            host::TakeRaisedHere take;
            PacketDma::WalkHere here(switchChip().packetDma());
            if (phys.passes) switchChip().pipeline().ingress(port, frame);
        });
        board::setLoopbackSource(
            [](int port) { return portLoopbackName(portLoopback(switchChip().mac(), port)); });
        std::vector<board::PipelineStage> stages;
        for (const Pipeline::Stage &st : Pipeline::stages()) stages.push_back({st.name, st.built});
        board::setPipelineStages(std::move(stages));
        board::setCpuPortView([] { return switchChip().packetDma().cpuPortView(); });
        board::setQueueView([](int port) { return switchChip().pipeline().qos().queueView(port); });
        wireBoardPhys(switchChip().miim());
        registerMacCommand(switchChip().mac());
        registerXauiCommand();
        board::controlRegister(switchChip().counters().command());
        board::controlRegister(switchChip().l2Engine().command());
        board::controlRegister(switchChip().bsafe().command());
        // The synopsis is made once, at registration, while each command line looks its word up in
        // a fresh list.
        board::controlRegister({"chip-fault", switchChip().faultSynopsis(),
                                "the switch chip's faults, by the devices they break (chip-fault "
                                "help describes each word)",
                                [](const std::vector<std::string> &words) {
                                    return switchChip().faultCommand(words);
                                }});
    });
}

}  // namespace chip
