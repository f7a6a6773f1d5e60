// The switch chip's I2C controller: its registers, the bus steps on target time, and its
// interrupt source.
#include "host/chip/i2c.h"

#include "host/board/i2c.h"
#include "host/chip/chip.h"
#include "host/chip/cmic.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

namespace L = layout;
namespace ctl = layout::CMIC_I2C_CTRL;
namespace stat = layout::CMIC_I2C_STAT;

// Offsets inside the controller's window.
constexpr uint32_t kSlaveAddr = L::CMIC_I2C_SLAVE_ADDR::offset - I2cController::kOffset;
constexpr uint32_t kData = L::CMIC_I2C_DATA::offset - I2cController::kOffset;
constexpr uint32_t kCtrl = L::CMIC_I2C_CTRL::offset - I2cController::kOffset;
constexpr uint32_t kStat = L::CMIC_I2C_STAT::offset - I2cController::kOffset;
constexpr uint32_t kReset = L::CMIC_I2C_RESET::offset - I2cController::kOffset;
constexpr uint32_t kSpare = L::CMIC_I2C_SLAVE_XADDR::offset - I2cController::kOffset;
static_assert(kReset < I2cController::kWindow &&
                  I2cController::kOffset % I2cController::kWindow == 0,
              "the controller's words lie in its aligned window");
constexpr uint32_t kIen = ctl::IEN.mask(), kSta = ctl::STA.mask(), kStp = ctl::STP.mask(),
                   kIflg = ctl::IFLG.mask(), kAak = ctl::AAK.mask();
constexpr uint32_t kClockBits = stat::CLOCK_M.mask() | stat::CLOCK_N.mask();

}  // namespace

I2cController::I2cController(CmicCore &cmic) : cmic_(cmic) {
    cmic.map(kOffset, kWindow, this);
}

void I2cController::connect(board::I2cBus *bus) {
    std::lock_guard<std::mutex> g(m_);
    bus_ = bus;
}

void I2cController::reset() {
    {
        std::lock_guard<std::mutex> g(m_);
        if (master_ && bus_) bus_->stop();
        slaveAddr_ = data_ = ctrl_ = clock_ = 0;
        for (uint32_t &s : spare_) s = 0;
        status_ = 0xF8;
        master_ = false;
        step_ = Step::none;
    }
    updateIrq();
}

uint8_t I2cController::status() {
    std::lock_guard<std::mutex> g(m_);
    completeIfDue();
    return status_;
}

uint8_t I2cController::control() {
    std::lock_guard<std::mutex> g(m_);
    completeIfDue();
    return uint8_t(ctrl_);
}

uint32_t I2cController::clock() {
    std::lock_guard<std::mutex> g(m_);
    return clock_;
}

void I2cController::begin(Step step, int bits) {
    // One bit at the programmed clock: 250 kHz divided by (M + 1) times 2 to the N.
    uint64_t m = stat::CLOCK_M.get(clock_), n = stat::CLOCK_N.get(clock_);
    uint64_t bitNanos = 4000 * (m + 1) << n;
    step_ = step;
    due_ = host::targetNanos() + bitNanos * uint64_t(bits);
    // The step ends at its time, before any tick due later: a step that a thread of the model's
    // own ended when the host ran it would raise its interrupt behind ticks that a late interrupt
    // thread finds pending, and the firmware's wait of a few ticks would time out.
    host::deviceEventAt(this, due_, [this] { completeDue(); });
}

void I2cController::completeDue() {
    bool changed;
    {
        std::lock_guard<std::mutex> g(m_);
        bool was = ctrl_ & kIflg;
        completeIfDue();
        changed = was != bool(ctrl_ & kIflg);
    }
    if (changed) updateIrq();
}

void I2cController::completeIfDue() {
    if (step_ != Step::none && host::targetNanos() >= due_) complete();
}

void I2cController::complete() {
    bool ack;
    switch (step_) {
        case Step::none:
            return;
        case Step::start:
            status_ = master_ ? 0x10 : 0x08;
            master_ = true;
            ctrl_ &= ~kSta;
            break;
        case Step::address: {
            bool read = data_ & 1u;
            ack = bus_ != nullptr && bus_->address(uint8_t(data_));
            status_ = read ? (ack ? 0x40 : 0x48) : (ack ? 0x18 : 0x20);
            break;
        }
        case Step::transmit:
            ack = bus_ != nullptr && bus_->write(uint8_t(data_));
            status_ = ack ? 0x28 : 0x30;
            break;
        case Step::receive:
            data_ = bus_ != nullptr ? bus_->read() : 0xFF;
            status_ = (ctrl_ & kAak) ? 0x50 : 0x58;
            break;
    }
    step_ = Step::none;
    ctrl_ |= kIflg;
}

void I2cController::updateIrq() {
    std::lock_guard<std::mutex> order(irqOrder_);
    bool pending;
    {
        std::lock_guard<std::mutex> g(m_);
        pending = (ctrl_ & kIflg) && (ctrl_ & kIen);
    }
    cmic_.setSources(kIrqSource, pending);
}

uint32_t I2cController::read(uint32_t offset, int width) {
    uint32_t v;
    bool changed;
    {
        std::lock_guard<std::mutex> g(m_);
        bool was = ctrl_ & kIflg;
        completeIfDue();
        changed = was != bool(ctrl_ & kIflg);
        switch (offset % kWindow & ~3u) {
            case kSlaveAddr:
                v = slaveAddr_;
                break;
            case kData:
                v = data_;
                break;
            case kCtrl:
                v = ctrl_;
                break;
            case kStat:
                v = status_;
                break;
            case kReset:
                v = 0;
                break;
            default:
                v = spare_[((offset % kWindow & ~3u) - kSpare) / 4 % 4];
                break;
        }
    }
    if (changed) updateIrq();
    if (width == 4) return v;
    return 0;  // the controller's registers are words; narrower reads see nothing
}

void I2cController::write(uint32_t offset, uint32_t value, int width) {
    if (width != 4) return;
    {
        std::lock_guard<std::mutex> g(m_);
        completeIfDue();
        switch (offset % kWindow & ~3u) {
            case kSlaveAddr:
                slaveAddr_ = value & 0xFF;
                break;
            case kData:
                data_ = value & 0xFF;
                break;
            case kStat:
                clock_ = value & kClockBits;  // the clock; the status stays
                break;
            case kReset:
                // The bus side starts over; the interrupt enable is configuration and stays.
                if (master_ && bus_) bus_->stop();
                ctrl_ &= kIen;
                status_ = 0xF8;
                master_ = false;
                step_ = Step::none;
                break;
            case kCtrl: {
                uint32_t old = ctrl_;
                // IFLG is cleared by writing 0 to it; writing 1 leaves it as it is.
                ctrl_ = (value & 0xFF & ~kIflg) | (old & value & kIflg);
                if (step_ != Step::none) break;  // a step runs: only the bits change
                if (ctrl_ & kStp) {
                    if (master_ && bus_) bus_->stop();
                    master_ = false;
                    status_ = 0xF8;
                    ctrl_ &= ~(kStp | kIflg);
                } else if ((ctrl_ & kSta) && !(ctrl_ & kIflg)) {
                    begin(Step::start, 2);
                } else if ((old & kIflg) && !(ctrl_ & kIflg)) {
                    switch (status_) {
                        case 0x08:
                        case 0x10:
                            begin(Step::address, 9);
                            break;
                        case 0x18:
                        case 0x28:
                        case 0x30:
                            begin(Step::transmit, 9);
                            break;
                        case 0x40:
                        case 0x50:
                            begin(Step::receive, 9);
                            break;
                        default:
                            break;  // nothing the master can do here but a start or a stop
                    }
                }
                break;
            }
            default:
                spare_[((offset % kWindow & ~3u) - kSpare) / 4 % 4] = value;
                break;
        }
    }
    updateIrq();
}

I2cController &i2cController() {
    return switchChip().i2c();
}

}  // namespace chip
