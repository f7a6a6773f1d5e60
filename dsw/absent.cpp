// Modules that this chip offers only through another layer or not at all: the older meter and
// FFP-counter interface (behind the chip feature "filter_metering"), IGMP snooping through a
// switch control, the I2C devices of the board's bus, and the custom port handler. The modules
// this chip lacks altogether (DMUX, EAV, filter, VPLS, HTLS, MPLS) are generated from
// dsw/api.yaml.
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "soc/chip_family.h"
#include "soc/drv/i2c.h"
#include "soc/i2c/devices.h"
#include "soc/feature.h"

namespace {

constexpr int IGMP_PKT_TO_CPU = 83;  // the switch control of IGMP snooping
constexpr int I2C_DEVICES = 35;      // device numbers 0 to 34
constexpr int CUSTOM_SET = 1;
constexpr int CUSTOM_GET = 2;

dsw_custom_cb_t custom_handler[128];

// The meter and FFP-counter calls reach the chip family only with "filter_metering".
int metering(int unit) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    return soc_feature(unit, soc_feature_filter_metering) ? SOC_E_NONE : SOC_E_UNAVAIL;
}

bool dov3(int unit) {
    return _dsw_chip_unit(unit) && (SOC_INFO(unit).chip & CHIP_DOV3);
}

// The driver of a read, write or ioctl's device; null for a number outside the bus, a row
// without a device or a device without a driver.
const soc_i2c_driver_t *i2c_driver(int unit, int devno) {
    if (devno < 0 || devno >= I2C_DEVICES) return nullptr;
    const i2c_device_t *d = soc_i2c_device(unit, devno);
    return d != nullptr ? d->driver : nullptr;
}

}  // namespace

int dsw_esw_meter_init(int unit) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_meter_init>(unit);
}
int dsw_esw_meter_create(int unit, int port, int *meterid) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_meter_create>(unit, port, meterid);
}
int dsw_esw_meter_delete(int unit, int port, int meterid) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_meter_delete>(unit, port, meterid);
}
int dsw_esw_meter_delete_all(int unit) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_meter_delete_all>(unit);
}
int dsw_esw_meter_get(int unit, int port, int meterid, uint32_t *kbits_sec, uint32_t *kbits_burst) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_meter_get>(unit, port, meterid, kbits_sec, kbits_burst);
}
int dsw_esw_meter_set(int unit, int port, int meterid, uint32_t kbits_sec, uint32_t kbits_burst) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_meter_set>(unit, port, meterid, kbits_sec, kbits_burst);
}
int dsw_esw_ffppacketcounter_set(int unit, int port, int meterid, uint64_t val) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_ffppacketcounter_set>(unit, port, meterid, val);
}
int dsw_esw_ffppacketcounter_get(int unit, int port, int meterid, uint64_t *val) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_ffppacketcounter_get>(unit, port, meterid, val);
}
int dsw_esw_ffpcounter_init(int unit) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_ffpcounter_init>(unit);
}
int dsw_esw_ffpcounter_create(int unit, pbmp_t pbmp, uint32_t flags, int *ffpcounterid) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_ffpcounter_create>(unit, pbmp, flags, ffpcounterid);
}
int dsw_esw_ffpcounter_delete(int unit, int ffpcounterid) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_ffpcounter_delete>(unit, ffpcounterid);
}
int dsw_esw_ffpcounter_delete_all(int unit) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_ffpcounter_delete_all>(unit);
}
int dsw_esw_ffpcounter_set(int unit, pbmp_t pbmp, int ffpcounterid, uint64_t val) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_ffpcounter_set>(unit, pbmp, ffpcounterid, val);
}
int dsw_esw_ffpcounter_get(int unit, pbmp_t pbmp, int ffpcounterid, uint64_t *val) {
    SOC_IF_ERROR_RETURN(metering(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_ffpcounter_get>(unit, pbmp, ffpcounterid, val);
}

int dsw_esw_igmp_snooping_init(int unit) {
    return dov3(unit) ? SOC_E_NONE : SOC_E_UNAVAIL;
}
int dsw_esw_igmp_snooping_enable_get(int unit, int *enable) {
    return dov3(unit) ? dsw_switch_control_get(unit, IGMP_PKT_TO_CPU, enable) : SOC_E_UNAVAIL;
}
int dsw_esw_igmp_snooping_enable_set(int unit, int enable) {
    return dov3(unit) ? dsw_switch_control_set(unit, IGMP_PKT_TO_CPU, enable) : SOC_E_UNAVAIL;
}

int dsw_esw_i2c_open(int unit, const char *devname, uint32_t flags, int speed) {
    return soc_i2c_devopen(unit, devname, flags, speed);
}
// The device's driver operation with the caller's arguments; -4 without a device or operation.
int dsw_esw_i2c_read(int unit, int devno, uint16_t addr, uint8_t *data, uint32_t *len) {
    const soc_i2c_driver_t *d = i2c_driver(unit, devno);
    if (d == nullptr || d->read == nullptr) return SOC_E_PARAM;
    return d->read(unit, devno, addr, data, reinterpret_cast<int *>(len));  // same width
}
int dsw_esw_i2c_write(int unit, int devno, uint16_t addr, uint8_t *data, uint32_t len) {
    const soc_i2c_driver_t *d = i2c_driver(unit, devno);
    if (d == nullptr || d->write == nullptr) return SOC_E_PARAM;
    return d->write(unit, devno, addr, data, static_cast<int>(len));
}
int dsw_esw_i2c_ioctl(int unit, int devno, int opcode, void *data, int len) {
    const soc_i2c_driver_t *d = i2c_driver(unit, devno);
    if (d == nullptr || d->ioctl == nullptr) return SOC_E_PARAM;
    return d->ioctl(unit, devno, opcode, data, len);
}

int dsw_esw_custom_register(int unit, dsw_custom_cb_t handler) {
    if (unit < 0 || unit >= 128) return SOC_E_UNIT;
    custom_handler[unit] = handler;
    return SOC_E_NONE;
}
int dsw_esw_custom_unregister(int unit) {
    if (unit < 0 || unit >= 128) return SOC_E_UNIT;
    return dsw_custom_register(unit, nullptr);
}
int dsw_esw_custom_port_set(int unit, int port, int type, int val) {
    if (unit < 0 || unit >= 128) return SOC_E_UNIT;
    if (custom_handler[unit] == nullptr) return SOC_E_UNAVAIL;
    return custom_handler[unit](unit, port, CUSTOM_SET, type, &val);
}
int dsw_esw_custom_port_get(int unit, int port, int type, int *val) {
    if (unit < 0 || unit >= 128) return SOC_E_UNIT;
    if (custom_handler[unit] == nullptr) return SOC_E_UNAVAIL;
    return custom_handler[unit](unit, port, CUSTOM_GET, type, val);
}
