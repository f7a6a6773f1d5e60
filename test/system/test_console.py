#!/usr/bin/python3
"""The console on a new board: the start-up step lines, the login, the menu listings of all 29
menus, the command line's word lookup and history recall, and the line editor's keys, all read
on the console pseudo-terminal as an operator's terminal shows them (the tty turns each line
feed into CR LF)."""

import os
import re
import select
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, QelsimTest  # noqa: E402

# The start-up steps, in order.
STEPS = ["diagCPLD_init()", "initWatchdog()", "diagStopInit()", "diagCLI_init()",
         "diagPOSTInit()", "xpgaUpdate()", "tarnix_vpd()", "sys_ip_init()", "config_load()",
         "PairLinkInit()", "packetStatInit()"]
# Steps that print their own lines while they run.
PRINTING_STEPS = {"diagPOSTInit()", "tarnix_vpd()"}
# The switch bring-up's self-test steps, after "diagPOSTInit()": POST code and title, each passing.
BRINGUP_STEPS = ["(    ) Platform Init ", "(0x20) SDK Driver Init ", "(0x22) RORO Driver Init ",
                 "(0x10) I2C Test ", "(0x11) Flash CRC Test ", "(    ) Device Init "]


def result_line(name, word):
    """A top-level result line: name, blank, dots to column 71, blank, the 7-character word."""
    return name + " " + "." * (70 - len(name)) + " " + word


# Every menu as documented: title, the path of keywords from "Main", and its items in order:
# (keyword, help, title of the submenu entered, type, manufacturing test, POST code, flags);
# "-" for none, "" for an empty text, None for no text.
29
MENUS = [
    ('Main', '', [
        ('', 'System', None, 0, '-', '-', 'heading'),
        ('system', None, 'System', 0, '-', '-', '-'),
        ('ports', None, 'Port', 0, '-', '-', '-'),
        ('eeprom', None, 'Manufacturing EEPROM', 0, '-', '-', '-'),
        ('manu', None, 'Manufacturing Test', 0, '-', '-', '-'),
        ('global', None, 'Global Commands', 0, '-', '-', '-'),
        ('boot', None, 'Boot', 0, '-', '-', '-'),
        ('', 'Devices', None, 0, '-', '-', 'heading'),
        ('i2c', None, 'I2C Utilities', 0, '-', '-', '-'),
        ('roro', None, 'Rorori Complex Tests', 0, '-', '-', '-'),
        ('', 'Ports', None, 0, '-', '-', 'heading'),
        ('extn', None, 'External Ports Tests', 0, '-', '-', '-'),
        ('copper', None, 'External Ports Tests', 0, '-', '-', 'alias'),
        ('fiber', None, 'External Ports Tests', 0, '-', '-', 'alias'),
        ('mgmt', None, 'Management Module Ports Tests', 0, '-', '-', '-'),
        ('serdes', None, 'SerDes Ports Tests', 0, '-', '-', '-'),
        ('', 'Other', None, 0, '-', '-', 'heading'),
        ('led', None, 'LEDs Test', 0, '-', '-', '-'),
        ('path', None, 'Datapath Tests', 0, '-', '-', '-'),
        ('traf', None, 'Traffic Tests', 0, '-', '-', '-'),
        ('emi', None, 'Emission Tests', 0, '-', '-', '-'),
        ('debug', None, 'Debug', 0, '-', '-', '-'),
        ('dsw', None, 'DSW Low Level Utils', 0, '-', '-', '-'),
        ('file', None, 'File Download Utils', 0, '-', '-', '-'),
    ]),
    ('System', 'system', [
        ('com', 'Get SNMP community name', None, 2, '-', '-', '-'),
        ('users', None, 'Users', 0, '-', '-', '-'),
        ('if', None, 'interface', 0, '-', '-', '-'),
        ('post', 'System Power On Self Test Results', None, 3, '-', '-', '-'),
        ('test', 'System Power On Self Test Execute', None, 3, '-', '-', '-'),
        ('codes', 'System Power On Self Test Codes', None, 2, '-', '-', '-'),
        ('info', 'System Information Display', None, 2, '-', '-', '-'),
        ('ports', 'System Port Configuration Display', None, 2, '-', '-', '-'),
        ('time', 'Get System Time', None, 2, '-', '-', '-'),
        ('date', 'Get System Date', None, 2, '-', '-', '-'),
        ('settime', 'Set System Time', None, 2, '-', '-', '-'),
        ('setdate', 'Set System Date', None, 2, '-', '-', '-'),
        ('revs', 'System Chip Revision Number Test', None, 3, '30.5', '-', '-'),
        ('deg', 'System Temperature Sensor Reading', None, 3, '-', '-', '-'),
        ('sensor', 'diagSystem_degrees', None, 3, '-', '-', 'alias'),
        ('menu', 'Set CLI Menu Verbosity', None, 2, '-', '-', '-'),
        ('shell', 'Enter OS shell', None, 2, '-', '-', '-'),
        ('crash', 'Crash MP', None, 2, '-', '-', '-'),
        ('cdump', 'Dump crash information from flash', None, 2, '-', '-', '-'),
        ('cldmp', 'Clear crash-dump flash-area', None, 2, '-', '-', '-'),
        ('log', 'Display system log', None, 2, '-', '-', '-'),
        ('reset', 'Reset The Switch', None, 2, '-', '-', '-'),
    ]),
    ('Users', 'system/users', [
        ('add', 'Add user', None, 2, '-', '-', '-'),
        ('edit', 'Edit user', None, 2, '-', '-', '-'),
        ('remove', 'Remove user', None, 2, '-', '-', '-'),
        ('cur', 'Show current user configuration', None, 2, '-', '-', '-'),
    ]),
    ('interface', 'system/if', [
        ('cfg', 'Management interface configuration', None, 2, '-', '-', '-'),
        ('cur', 'Current mgmt if config', None, 2, '-', '-', '-'),
    ]),
    ('Port', 'ports', [
        ('info', 'Port Information', None, 3, '-', '-', '-'),
        ('reset', 'Port Reset (w/Initialization)', None, 3, '-', '-', '-'),
        ('init', 'Port Initialization', None, 3, '-', '-', '-'),
        ('', None, None, 0, '-', '-', 'heading'),
        ('cfg', None, 'Port Configuration', 0, '-', '-', '-'),
        ('reg', None, 'Port Registers', 0, '-', '-', '-'),
        ('phy', None, 'Port PHYs', 0, '-', '-', '-'),
        ('iphy', None, 'Port Intermediate PHYs', 0, '-', '-', '-'),
        ('stats', None, 'Port Statistics', 0, '-', '-', '-'),
    ]),
    ('Port Configuration', 'ports/cfg', [
        ('info', 'Port Information', None, 3, '-', '-', '-'),
        ('ena', 'Port Enable', None, 3, '-', '-', '-'),
        ('dis', 'Port Disable', None, 3, '-', '-', '-'),
        ('forw', 'Port STP Forwarding', None, 3, '-', '-', '-'),
        ('block', 'Port STP Blocking', None, 3, '-', '-', '-'),
        ('down', 'Port Link DOWN (PHYs)', None, 3, '-', '-', '-'),
        ('up', 'Port Link Normal', None, 3, '-', '-', '-'),
        ('fdn', 'Port Link Force DOWN (LinkScan)', None, 3, '-', '-', '-'),
        ('fup', 'Port Link Force UP   (LinkScan)', None, 3, '-', '-', '-'),
        ('fno', 'Port Link Not Forced (Linkscan)', None, 3, '-', '-', '-'),
        ('speed', 'Port Set Speed Full Duplex', None, 3, '-', '-', '-'),
        ('txrx1', 'Port TX/RX Pause Enable', None, 3, '-', '-', '-'),
        ('txrx0', 'Port TX/RX Pause Disable', None, 3, '-', '-', '-'),
        ('lb', 'Port Set Loopback Mode', None, 3, '-', '-', '-'),
        ('kill', 'Port Set Dead Mode', None, 3, '-', '-', '-'),
        ('reset', 'Port Reset (Initialization)', None, 3, '-', '-', '-'),
    ]),
    ('Port Registers', 'ports/reg', [
        ('regs', 'Get GE/XE/HG Port Registers', None, 3, '-', '-', '-'),
        ('xavgipg', 'Get/Set XE/HG Port AVGIPG field in MAC_TXCTRL', None, 3, '-', '-', '-'),
        ('gipgt', 'Get/Set GE Port IPGT field in GMACC2', None, 3, '-', '-', '-'),
        ('fipgt', 'Get/Set FE Port IPGT fields in GTH_FE_IPGT/IPGR', None, 3, '-', '-', '-'),
    ]),
    ('Port PHYs', 'ports/phy', [
        ('', 'Port PHY Operations', None, 0, '-', '-', 'heading'),
        ('pinfo', 'Port PHY Information', None, 3, '-', '-', '-'),
        ('pregs', 'Port PHY Registers', None, 3, '-', '-', '-'),
        ('pset', 'Port PHY Set Register', None, 3, '-', '-', '-'),
        ('pget', 'Port PHY Get Register', None, 3, '-', '-', '-'),
        ('pres', 'Port PHY Reset (Initialization)', None, 3, '-', '-', '-'),
        ('pd', 'Port PHY Power Down', None, 3, '-', '-', '-'),
        ('pu', 'Port PHY Power Up', None, 3, '-', '-', '-'),
        ('pi', 'Port PHY Isolate', None, 3, '-', '-', '-'),
        ('pn', 'Port PHY Not Isolated', None, 3, '-', '-', '-'),
    ]),
    ('Port Intermediate PHYs', 'ports/iphy', [
        ('', 'Intermediate PHY Operations', None, 0, '-', '-', 'heading'),
        ('iphy', 'Get/Set Intermediate Phy Regs', None, 3, '-', '-', '-'),
        ('into', 'Intermediate PHY Into-Reset', None, 3, '-', '-', '-'),
        ('outof', 'Intermediate PHY Out-of-Reset', None, 3, '-', '-', '-'),
        ('ipd', 'Intermediate PHY Power Down', None, 3, '-', '-', '-'),
        ('ipu', 'Intermediate PHY Power Up', None, 3, '-', '-', '-'),
    ]),
    ('Port Statistics', 'ports/stats', [
        ('stats', 'All Port Statistics', None, 3, '-', '-', '-'),
        ('ifstat', 'Port If Statistics', None, 3, '-', '-', '-'),
        ('octets', 'Port RX/TX Octet count', None, 3, '-', '-', '-'),
        ('frames', 'Port RX/TX Frame count', None, 3, '-', '-', '-'),
        ('errors', 'Port Errors count', None, 3, '-', '-', '-'),
        ('start', 'Port Statistics Start Counting', None, 3, '-', '-', '-'),
        ('stop', 'Port Statistics Stop Counting', None, 3, '-', '-', '-'),
        ('clear', 'Port Statistics Clear', None, 3, '-', '-', '-'),
        ('count', 'Port Counter Registers', None, 3, '-', '-', '-'),
        ('send', 'Port Send', None, 3, '-', '-', '-'),
        ('recv', 'Port Recv', None, 3, '-', '-', '-'),
    ]),
    ('Manufacturing EEPROM', 'eeprom', [
        ('', 'Switch EEPROM', None, 0, '-', '-', 'heading'),
        ('info', 'Display EEPROM Information', None, 2, '-', '-', '-'),
        ('def', 'Reset all VPD structures to default', None, 2, '-', '-', '-'),
        ('mac', 'Get/Set MAC Address (aa bb cc dd ee ff)', None, 2, '-', '-', '-'),
        ('MMmac', "Get/Set MM's MAC Address (aa bb cc dd ee ff)", None, 2, '-', '-', '-'),
        ('version', 'Get/Set Version', None, 2, '-', '-', '-'),
        ('pcba', 'Get/Set PCBA', None, 2, '-', '-', '-'),
        ('serial', 'Get/Set Serial', None, 2, '-', '-', '-'),
        ('fab', 'Get/Set FAB', None, 2, '-', '-', '-'),
        ('date', 'Get/Set Mfg Date', None, 2, '-', '-', '-'),
        ('board', 'Get/Set Board Revision', None, 2, '-', '-', '-'),
        ('rev', 'Get/Set Revision Register', None, 2, '-', '-', '-'),
        ('', 'EEPROM Utils', None, 0, '-', '-', 'heading'),
        ('list', 'List  EEProm I2C Devices', None, 2, '-', '-', '-'),
        ('reep', 'Read  EEProm I2C Device', None, 3, '-', '-', '-'),
        ('weep', 'Write EEProm I2C Device', None, 3, '-', '-', '-'),
        ('copy', 'Copy data between EEProm Devices', None, 2, '-', '-', '-'),
        ('_vinit', 'Initialize the VPD', None, 3, '-', '-', 'hidden'),
        ('fldump', 'Flash Dump', None, 2, '-', '-', '-'),
        ('flbyte', 'Flash Write', None, 2, '-', '-', '-'),
        ('flinfo', 'Flash Info', None, 2, '-', '-', '-'),
        ('nvram', 'Base Card NVRAM Dump', None, 3, '-', '-', '-'),
    ]),
    ('Manufacturing Test', 'manu', [
        ('list', 'List all tests numerically', None, 2, '-', '-', '-'),
        ('run', 'Run numeric tests', None, 2, '-', '-', '-'),
        ('loop', 'Loop tests until <Ctrl-Z>', None, 2, '-', '-', '-'),
        ('halt', 'Halt tests on error', None, 2, '-', '-', '-'),
        ('verb', 'Verbose output', None, 2, '-', '-', '-'),
        ('fail', 'Verbose output on Failure', None, 2, '-', '-', '-'),
        ('timer', 'Show elapsed time', None, 2, '-', '-', '-'),
        ('cur', 'Show Control Settings', None, 2, '-', '-', '-'),
    ]),
    ('Global Commands', 'global', [
        ('', 'These commands are available from any CLI menu', None, 0, '-', '-', 'heading'),
        ('ping', 'Ping utility', None, 2, '-', '-', '-'),
        ('exit', 'Exit cli', None, 2, '-', '-', '-'),
        ('time', 'Get System Time', None, 2, '-', '-', '-'),
        ('date', 'Get System Date', None, 2, '-', '-', '-'),
        ('deg', 'System Temperature Sensor Reading', None, 3, '-', '-', '-'),
        ('xx', 'Port Info', None, 3, '-', '-', '-'),
        ('pp', 'Port PHY Information', None, 3, '-', '-', '-'),
        ('rr', 'Port Init w/Phy Reset', None, 3, '-', '-', '-'),
        ('ii', 'Port Init w/o Phy Reset', None, 3, '-', '-', '-'),
        ('ss', 'Port Speed', None, 3, '-', '-', '-'),
        ('dd', 'Port Registers', None, 3, '-', '-', '-'),
        ('start', 'Statistics Start Counting', None, 3, '-', '-', '-'),
        ('octets', 'Port RX/TX Octet count', None, 3, '-', '-', '-'),
        ('frames', 'Port RX/TX Frame count', None, 3, '-', '-', '-'),
        ('errors', 'Port Errors count', None, 3, '-', '-', '-'),
        ('ifstat', 'Port If Statistics', None, 3, '-', '-', '-'),
        ('queued', 'Packet Queued Count', None, 3, '-', '-', '-'),
        ('purge', 'Purge Ports', None, 3, '-', '-', '-'),
        ('stop', 'Statistics Stop Counting', None, 3, '-', '-', '-'),
        ('clear', 'Statistics Clear All', None, 3, '-', '-', '-'),
        ('linkstat', 'Enable/Disable Link Status Reporting', None, 2, '-', '-', '-'),
        ('lbspeed', 'Set Port Loopback Speed in Mbps', None, 2, '-', '-', '-'),
        ('lblen', 'Set Port Loopback Packet Length in Bytes', None, 2, '-', '-', '-'),
        ('lbpat', 'Set Port Loopback Pattern', None, 2, '-', '-', '-'),
        ('lbcount', 'Set Port Loopback Iteration Count', None, 2, '-', '-', '-'),
        ('lbreset', 'Reset Port Loopback Params', None, 2, '-', '-', '-'),
        ('cpld', 'Set/Get CPLD Register', None, 3, '-', '-', '-'),
        ('sms', 'Toggle SMS Enable bit', None, 3, '-', '-', '-'),
        ('noscan', 'Stop Linkscan', None, 2, '-', '-', '-'),
        ('scan', 'Start Linkscan', None, 2, '-', '-', '-'),
        ('linux', 'Linux system shell', None, 2, '-', '-', '-'),
        ('engr', 'Toggle Engineering/Manufacturing Modes', None, 2, '-', '-', '-'),
        ('opts', 'Platfrom Specific Options', None, 2, '-', '-', '-'),
        ('wait', 'Test the Wait Timeout', None, 3, '-', '-', '-'),
    ]),
    ('Boot', 'boot', [
        ('image', 'Select Fendra OS image 1 or 2', None, 2, '-', '-', '-'),
        ('conf', 'Set Production Mode Config Block (f, a, or b)', None, 2, '-', '-', '-'),
        ('gimage', 'Download new image', None, 2, '-', '-', '-'),
        ('pimage', 'Upload image', None, 2, '-', '-', '-'),
        ('reset', 'Reset The Switch', None, 2, '-', '-', '-'),
    ]),
    ('I2C Utilities', 'i2c', [
        ('', 'I2C Devices', None, 0, '-', '-', 'heading'),
        ('list', 'List All I2C Devices', None, 2, '-', '-', '-'),
        ('', 'Tests', None, 0, '-', '-', 'heading'),
        ('test', 'I2C Bus Test', None, 3, '9.1', '0x3B', '-'),
        ('status', 'Status Reg Toggle Bit Test', None, 3, '9.2', '0x4B', '-'),
        ('', 'Device Access', None, 0, '-', '-', 'heading'),
        ('rd', 'Read  I2C Device (use list)', None, 3, '-', '-', '-'),
        ('wr', 'Write I2C Device (use list)', None, 3, '-', '-', '-'),
        ('rbyte', 'Read  I2C Device Single Byte w/no offset', None, 3, '-', '-', '-'),
        ('wbyte', 'Write I2C Device Single Byte w/no offset', None, 3, '-', '-', '-'),
        ('', 'Low Level Access', None, 0, '-', '-', 'heading'),
        ('r16', 'Read  I2C Device Data w/16bit offset', None, 2, '-', '-', '-'),
        ('w16', 'Write I2C Device Data w/16bit offset', None, 2, '-', '-', '-'),
        ('ri2c', 'Read  I2C Device Data w/8bit offset', None, 2, '-', '-', '-'),
        ('wi2c', 'Write I2C Device Data w/8bit offset', None, 2, '-', '-', '-'),
        ('rbbb', 'Read  I2C Device Data Byte By Byte)', None, 2, '-', '-', '-'),
        ('wbbb', 'Write I2C Device Data Byte By Byte)', None, 2, '-', '-', '-'),
        ('rvpd', 'Read  I2C Device Data ala VPD', None, 2, '-', '-', '-'),
        ('wvpd', 'Write I2C Device Data ala VPD', None, 2, '-', '-', '-'),
        ('rpld', 'Read  I2C Device Data ala PLD', None, 2, '-', '-', '-'),
        ('wpld', 'Write I2C Device Data ala PLD', None, 2, '-', '-', '-'),
        ('rsms', 'Read  I2C Device Data ala SMS64', None, 2, '-', '-', '-'),
        ('wsms', 'Write I2C Device Data ala SMS64', None, 2, '-', '-', '-'),
        ('', 'I2C', None, 0, '-', '-', 'heading'),
        ('reset', 'Reset I2C Bus', None, 3, '-', '-', '-'),
        ('log', 'Dump I2C Event Log (Reverse order)', None, 3, '-', '-', '-'),
        ('', 'PLD', None, 0, '-', '-', 'heading'),
        ('swres', 'Reset I2C Switch', None, 3, '-', '-', '-'),
        ('setvpd', 'Set/Clr VPD EN PLD Bit', None, 3, '-', '-', '-'),
        ('setsms', 'Set/Clr SMS EN PLD Bit', None, 3, '-', '-', '-'),
        ('hitvpd', 'Read a large chunk of the VPD', None, 3, '-', '-', '-'),
    ]),
    ('Rorori Complex Tests', 'roro', [
        ('', 'Tests', None, 0, '-', '-', 'heading'),
        ('pci', 'Rorori PCI Test', None, 3, '2.1', '0x3F', '-'),
        ('pkt', 'Rorori RX/TX Packet Memory Test', None, 3, '2.5', '0x4D', '-'),
        ('bist', 'Rorori Built-In Self Test', None, 3, '2.6', '0x2F', '-'),
        ('', 'Utils', None, 0, '-', '-', 'heading'),
        ('xmac', 'Rorori Set/Get XAUI MAC Registers', None, 3, '-', '-', '-'),
        ('xgxs', 'Rorori Set/Get XAUI XGXS Register', None, 3, '-', '-', '-'),
        ('ieee', 'Rorori Set/Get XAUI IEEE Register', None, 3, '-', '-', '-'),
        ('reg', 'Rorori Set/Get PCI Register', None, 3, '-', '-', '-'),
        ('schan', 'Rorori Set/Get SChan Register', None, 3, '-', '-', '-'),
        ('miim', 'Rorori Set/Get Miim Register', None, 3, '-', '-', '-'),
        ('reset', 'Rorori Reset', None, 3, '-', '-', '-'),
    ]),
    ('External Ports Tests', 'extn', [
        ('', 'Tests', None, 0, '-', '-', 'heading'),
        ('mac', 'External Port MAC Loopback Test', None, 3, '11.1', '0x41', '-'),
        ('phy', 'External Port PHY Loopback Test', None, 3, '11.2', '-', '-'),
        ('ext', 'External Port EXT Loopback Test', None, 3, '11.3', '-', '-'),
        ('pid', 'External Port PHY ID Test', None, 3, '11.5', '0x42', '-'),
        ('pair', 'External Port Pair Loopback Test', None, 3, '-', '-', '-'),
        ('', 'Utils', None, 0, '-', '-', 'heading'),
        ('recv', 'External Port Receive Test', None, 3, '-', '-', '-'),
        ('send', 'External Port Transmit Test', None, 3, '-', '-', '-'),
        ('stats', 'External Port Statistics', None, 3, '-', '-', '-'),
        ('info', 'External Port Information', None, 3, '-', '-', '-'),
        ('reset', 'External Port Reset', None, 3, '-', '-', '-'),
        ('', 'Registers', None, 0, '-', '-', 'heading'),
        ('pregs', 'External Port PHY Registers', None, 3, '-', '-', '-'),
        ('pset', 'External Port Set PHY Register', None, 3, '-', '-', '-'),
        ('pget', 'External Port Get PHY Register', None, 3, '-', '-', '-'),
        ('pres', 'External Port PHY Reset', None, 3, '-', '-', '-'),
        ('iphy', 'External Port Set/Get Internal PHY Register', None, 3, '-', '-', '-'),
    ]),
    ('Management Module Ports Tests', 'mgmt', [
        ('', 'Tests', None, 0, '-', '-', 'heading'),
        ('mac', 'Management Port MAC Loopback Test', None, 3, '12.1', '0x43', '-'),
        ('phy', 'Management Port PHY Loopback Test', None, 3, '12.2', '-', '-'),
        ('ext', 'Management Port EXT Loopback Test', None, 3, '12.3', '-', '-'),
        ('pair', 'Management Port Pair Loopback Test', None, 3, '-', '-', '-'),
        ('pid', 'Management Port PHY ID Test', None, 3, '12.5', '0x44', '-'),
        ('', 'Utils', None, 0, '-', '-', 'heading'),
        ('recv', 'Management Port Receive Test', None, 3, '-', '-', '-'),
        ('send', 'Management Port Transmit Test', None, 3, '-', '-', '-'),
        ('pregs', 'Management Port PHY Registers', None, 3, '-', '-', '-'),
        ('pset', 'Management Port Set PHY Register', None, 3, '-', '-', '-'),
        ('pget', 'Management Port Get PHY Register', None, 3, '-', '-', '-'),
        ('pres', 'Management Port PHY Reset', None, 3, '-', '-', '-'),
        ('stats', 'Management Port Statistics', None, 3, '-', '-', '-'),
        ('info', 'Management Port Information', None, 3, '-', '-', '-'),
        ('reset', 'Management Port Reset', None, 3, '-', '-', '-'),
    ]),
    ('SerDes Ports Tests', 'serdes', [
        ('', 'Tests', None, 0, '-', '-', 'heading'),
        ('mac', 'SerDes Port MAC Loopback Test', None, 3, '13.1', '0x45', '-'),
        ('phy', 'SerDes Port PHY Loopback Test', None, 3, '-', '-', '-'),
        ('ext', 'SerDes Port EXT Loopback Test', None, 3, '13.3', '-', '-'),
        ('pair', 'SerDes Port Pair Loopback Test', None, 3, '-', '-', '-'),
        ('', 'Utils', None, 0, '-', '-', 'heading'),
        ('preem', 'SerDes Port Set/Get Pre-Emphasis', None, 3, '-', '-', '-'),
        ('pregs', 'SerDes Port Dump Internal PHY Registers', None, 3, '-', '-', '-'),
        ('iphy', 'SerDes Port Set/Get Internal PHY Register', None, 3, '-', '-', '-'),
        ('info', 'SerDes Port Information', None, 3, '-', '-', '-'),
        ('reset', 'SerDes Port Reset', None, 3, '-', '-', '-'),
    ]),
    ('LEDs Test', 'led', [
        ('off', 'LEDs Off', None, 3, '31.1', '-', '-'),
        ('on', 'LEDs On (Ports=Green OK=Green FAULT=Amber)', None, 3, '31.4', '-', '-'),
        ('reset', 'LEDs Reset', None, 3, '31.5', '-', '-'),
        ('cur', 'LEDs Current State', None, 2, '-', '-', '-'),
        ('test', 'LEDs ON (4 secs) OFF (4 secs) Reset', None, 3, '-', '-', '-'),
    ]),
    ('Datapath Tests', 'path', [
        ('', 'Tests', None, 0, '-', '-', 'heading'),
        ('passthru', 'Extn1 <=> Srds1 ... Extn14 <=> Srds14', None, 3, '-', '-', '-'),
        ('psnake', 'Extn1-in Extn8-out, Srds extlb, RJ45 in pairs', None, 3, '-', '-', '-'),
        ('', 'Info', None, 0, '-', '-', 'heading'),
        ('show', 'Display Datapath Starting From Given Port', None, 3, '-', '-', '-'),
        ('info', 'Display Port Info Starting From Given Port', None, 3, '-', '-', '-'),
        ('path', 'diagPath_show', None, 3, '-', '-', 'alias'),
        ('stat', 'Display Datapath Stats Starting From Given Port', None, 3, '-', '-', '-'),
        ('reset', 'Reset the Datapaths', None, 3, '-', '-', '-'),
        ('', 'Other', None, 0, '-', '-', 'heading'),
        ('utils', None, 'Datapath Utilities', 0, '-', '-', '-'),
    ]),
    ('Datapath Utilities', 'path/utils', [
        ('', 'Config', None, 0, '-', '-', 'heading'),
        ('bidir', 'Port A <=> Port B (bi-directional)', None, 3, '-', '-', '-'),
        ('redir', 'Port A ==> Port B (uni-directional)', None, 3, '-', '-', '-'),
        ('xlink', 'Port A <=> Port B (external)', None, 3, '-', '-', '-'),
        ('maclb', 'MAC Loopback Port A (internal)', None, 3, '-', '-', '-'),
        ('phylb', 'PHY Loopback Port A (internal)', None, 3, '-', '-', '-'),
        ('extlb', 'EXT Loopback Port A (external)', None, 3, '-', '-', '-'),
        ('remlb', 'Remote Loopback Port A (lineside)', None, 3, '-', '-', '-'),
        ('reset', 'Reset the Datapaths', None, 3, '-', '-', '-'),
        ('', 'Info', None, 0, '-', '-', 'heading'),
        ('show', 'Display Datapath Starting From Given Port', None, 3, '-', '-', '-'),
        ('info', 'Display Port Info Starting From Given Port', None, 3, '-', '-', '-'),
        ('path', 'diagPath_show', None, 3, '-', '-', 'alias'),
        ('stat', 'Display Datapath Stats Starting From Given Port', None, 3, '-', '-', '-'),
        ('filt', 'Display Datapath Filter Info', None, 3, '-', '-', '-'),
        ('vlans', 'Dump VLAN Port Info', None, 3, '-', '-', '-'),
        ('reset', 'Reset the Datapaths', None, 3, '-', '-', '-'),
        ('', 'Tests', None, 0, '-', '-', 'heading'),
    ]),
    ('Traffic Tests', 'traf', [
        ('test', 'Quick Datapath Test', None, 3, '41.1', '0x4A', '-'),
        ('snake', 'ALL Ports thru MAC/PHY/EXT Loopback', None, 3, '-', '-', '-'),
        ('srds', 'ALL 1Gb Ports thru MAC/EXT Loopback', None, 3, '-', '-', '-'),
        ('mgmt', 'Management 1,2 Self MAC/PHY/EXT Loopback', None, 3, '-', '-', '-'),
        ('extn', 'External RJ45 Self MAC/PHY/EXT Loopback', None, 3, '-', '-', '-'),
        ('pextn', 'External RJ45 Pair 1-8,2-9,3-10...', None, 3, '-', '-', '-'),
        ('emi', 'EMI Traffic Test', None, 3, '-', '-', '-'),
        ('', 'Traffic Utils', None, 0, '-', '-', 'heading'),
        ('self', 'Port MAC/PHY/EXT Loopback', None, 3, '-', '-', '-'),
        ('pair', 'Port Pair Loopback', None, 3, '-', '-', '-'),
        ('', 'Traffic Controls', None, 0, '-', '-', 'heading'),
        ('mode', 'Set Traffic Test Mode', None, 2, '-', '-', '-'),
        ('speed', 'Set Traffic Speed in Mbps', None, 2, '-', '-', '-'),
        ('len', 'Set Traffic Packet Length in Bytes', None, 2, '-', '-', '-'),
        ('pkts', 'Set Traffic Packet Count', None, 2, '-', '-', '-'),
        ('secs', 'Set Traffic Test Duration', None, 2, '-', '-', '-'),
        ('pat', 'Set Traffic Pattern', None, 2, '-', '-', '-'),
    ]),
    ('Emission Tests', 'emi', [
        ('traf', 'Traffic Test', None, 3, '-', '-', '-'),
        ('rand', 'Random Port, Len, Data Traffic Test', None, 3, '-', '-', '-'),
    ]),
    ('Debug', 'debug', [
        ('wdog', None, 'Watchdog debug', 0, '-', '-', '-'),
    ]),
    ('Watchdog debug', 'debug/wdog', [
        ('stopfeed', 'Stop feeding the watchdog', None, 2, '-', '-', '-'),
        ('ena', 'Enable watchdog', None, 2, '-', '-', '-'),
        ('dis', 'Disable watchdog', None, 2, '-', '-', '-'),
        ('cur', 'Show current watchdog counter/config', None, 2, '-', '-', '-'),
    ]),
    ('DSW Low Level Utils', 'dsw', [
        ('debug', None, 'Debug', 0, '-', '-', '-'),
        ('list', 'List DSW Device Unit Numbers', None, 2, '-', '-', '-'),
        ('schan', 'Get/Set Schan Register', None, 2, '-', '-', '-'),
        ('c22miim', 'Get/Set miim  Register (Clause 22)', None, 2, '-', '-', '-'),
        ('c45miim', 'Get/Set miim  Register (Clause 45)', None, 2, '-', '-', '-'),
        ('imiim', 'Get/Set imiim Register (Clause 22 w/(block))', None, 2, '-', '-', '-'),
        ('xmiim', 'Get/Set xmiim Register (Clause 22 w/(block<<4))', None, 2, '-', '-', '-'),
        ('ieee', 'Get/Set IEEE  Register (Clause 22)', None, 2, '-', '-', '-'),
        ('xgxs', 'Get/Set XGXS  Register (Clause 22)', None, 2, '-', '-', '-'),
        ('dswshell', 'Enter DSW shell', None, 2, '-', '-', '-'),
        ('s32r', 'Read and decode Schan32 Register', None, 2, '-', '-', '-'),
        ('s64r', 'Read and decode Schan Register', None, 2, '-', '-', '-'),
        ('', '', None, 0, '-', '-', 'heading'),
        ('pci', 'Get/Set PCI   Register (use diag mmap)', None, 2, '-', '-', '-'),
        ('socpci', 'Get/Set PCI   Register (use soc_pci)', None, 2, '-', '-', '-'),
        ('cfg', 'Get/Set PCI Config Register', None, 2, '-', '-', '-'),
        ('', '', None, 0, '-', '-', 'heading'),
        ('noscan', 'Stop Linkscan', None, 2, '-', '-', '-'),
        ('scan', 'Start Linkscan', None, 2, '-', '-', '-'),
    ]),
    ('Debug', 'dsw/debug', [
        ('dbsel', 'Set Debug Register Flags', None, 3, '-', '-', '-'),
        ('dbget', 'Get Debug Register', None, 3, '-', '-', '-'),
        ('dbclr', 'Clear Debug Register', None, 3, '-', '-', '-'),
        ('tabindex', 'Dump the index of mem tables', None, 2, '-', '-', '-'),
        ('dumptbl', 'Dump mem table', None, 2, '-', '-', '-'),
    ]),
    ('File Download Utils', 'file', [
        ('xmodem', '1K Xmodem Download', None, 3, '-', '-', '-'),
        ('alloc', 'Alloc Xmodem Data Buffer in 1KB Chunks', None, 3, '-', '-', '-'),
        ('free', 'Free Xmodem Data Buffer', None, 3, '-', '-', '-'),
        ('dump', 'Dump Xmodem Data Buffer', None, 3, '-', '-', '-'),
        ('xpga', 'Program the XPGA with Downloaded Data', None, 3, '-', '-', '-'),
    ]),
]



def listing(title, rows):
    """The lines a menu's listing shows."""
    lines = ["[%s Menu]" % title]
    for kw, help_, submenu, typ, test, post, flags in rows:
        if flags in ("hidden", "alias"):
            continue
        if flags == "heading":
            lines.append("- %s %s" % (help_, "-" * max(0, 75 - len(help_))) if help_ else "")
        elif submenu is not None:
            lines.append("    %-8s -  %-48s" % (kw, submenu + " Menu"))
        else:
            code = "" if post == "-" else " (0x%02x)" % int(post, 16)
            number = "" if test == "-" else " [%s]" % test
            lines.append("    %-8s - %c%-48s%-7s%-8s" % (kw, "*" if typ == 3 else " ", help_,
                                                        code, number))
    return lines


# The monitor task reports the POST-complete bit when its next pass sees it, at a time of its own
# that may fall inside any exchange after the start-up: taken out of what the console shows.
ASYNC_LINES = re.compile(rb"\(\d\d:\d\d:\d\d\) Status Reg Changed\r\n|"
                         rb"SYSLOG: \d\d:\d\d:\d\d The power on and POST are complete!\r\n")


class Console:
    """The operator's side of the console: what was shown so far and keys to type."""

    def __init__(self, test, fd):
        self.test = test
        self.fd = fd
        self.buf = b""

    def type(self, keys):
        os.write(self.fd, keys if isinstance(keys, bytes) else keys.encode())

    def expect(self, text):
        """Everything shown up to and including `text` (a str, or bytes)."""
        want = text if isinstance(text, bytes) else text.encode()
        deadline = time.monotonic() + TIMEOUT
        while want not in self.buf:
            self.test.assertLess(time.monotonic(), deadline,
                                 f"no {want!r} in {self.buf[-2000:]!r}")
            ready, _, _ = select.select([self.fd], [], [], 1)
            if ready:
                self.buf = ASYNC_LINES.sub(b"", self.buf + os.read(self.fd, 65536))
        at = self.buf.index(want) + len(want)
        seen, self.buf = self.buf[:at], self.buf[at:]
        return seen

    def prompt(self, title="Main"):
        """Everything shown up to the next command prompt, as text with plain line ends."""
        seen = self.expect("\r\nCLI [%s]# " % title)
        return seen.decode("latin-1").replace("\r\n", "\n")

    def command(self, line, title="Main"):
        """Types a command line; what it showed between its echo and the next prompt."""
        self.type(line + "\r")
        shown = self.prompt(title)
        echo = line + "\n"
        self.test.assertTrue(shown.startswith(echo), shown)
        return shown[len(echo):-len("\nCLI [%s]# " % title)]

    def login(self, name="admin", password="vortu"):
        self.expect("\r\nEnter username: ")
        self.type(name + "\r")
        self.expect("Enter password: ")
        self.type(password + "\r")

    def history(self):
        """The history listing: (number, line) pairs."""
        shown = self.command("history")
        rows = []
        for row in shown.split("\n"):
            if row:
                m = re.fullmatch(r"    ([ \d]\d+)   (.*)", row)
                self.test.assertIsNotNone(m, row)
                rows.append((int(m.group(1)), m.group(2)))
        return rows


class ConsoleTest(QelsimTest):
    def boot(self, *extra):
        self.start(*extra)
        return Console(self, self.console())

    def logged_in(self, *extra):
        con = self.boot(*extra)
        con.login()
        con.prompt()
        return con

    def test_start_up_steps_and_login(self):
        con = self.boot()
        shown = con.expect("\r\nEnter username: ").decode("latin-1")
        # Each step: its STARTED line, then the same line rewritten after a carriage return with
        # its result word, 79 columns each, in the documented order.
        at = shown.index("\r\nInitializing Production Mode ...\r\n")
        for name in STEPS:
            # The configuration load of a new board says that it takes the factory record.
            said = ("\r\nEmpty or bad config found.\r\nLoading factory default!\r\n"
                    if name == "config_load()" else "\r")
            step = (result_line(name, "STARTED") + said + result_line(name, "DONE   ") + "\r\n")
            self.assertEqual(len(result_line(name, "DONE   ")), 79)
            if name in PRINTING_STEPS:
                # Its own lines stand between the step's STARTED and DONE lines.
                found = shown.find(result_line(name, "STARTED"), at)
                self.assertGreaterEqual(found, at, f"step {name} not in order in {shown[at:]!r}")
                # The monitor task, started by the VPD step, may print before this line ends.
                step = result_line(name, "DONE   ")
                at = found
            found = shown.find(step, at)
            self.assertGreaterEqual(found, at, f"step {name} not in order in {shown[at:]!r}")
            at = found + len(step)
            if name == "initWatchdog()":
                self.assertTrue(shown[at:].startswith("Watchdog initialized.\r\n"))
        self.assertTrue(shown.endswith("\r\n\r\nEnter username: "), shown[-200:])
        at = shown.index(result_line("diagPOSTInit()", "DONE   "))
        for name in BRINGUP_STEPS:
            started = shown.find(result_line(name, "STARTED"), at)
            self.assertGreaterEqual(started, at, f"step {name} not in order in {shown[at:]!r}")
            at = shown.find(result_line(name, "PASSED "), started)
            self.assertGreater(at, started, f"step {name} did not pass in {shown[started:]!r}")

        # A wrong password, then a name of 16 characters: the 16th rings the bell and is not
        # kept; then the administrator with the factory password.
        con.type("admin\r")
        con.expect("admin\r\nEnter password: ")
        con.type("Vortu\r")
        shown = con.expect("\r\nEnter username: ")
        self.assertEqual(shown, b"\r\nInvalid userid/password ! Please try again.\r\n"
                                b"\r\nEnter username: ")
        con.type("adminXXXXXXXXXXY\r")
        self.assertEqual(con.expect("Enter password: "),
                         b"adminXXXXXXXXXX\x07\r\nEnter password: ")
        con.type("vortu\r")
        con.expect("\r\nEnter username: ")
        con.type("admin\r")
        con.expect("Enter password: ")
        con.type("vortu\r")
        shown = con.prompt()
        self.assertNotIn("vortu", shown)  # a password is never echoed
        # After the password's line end, the main menu's listing and the prompt.
        # The system task's event line for the login may come anywhere in between.
        self.assertEqual([row for row in shown.split("\n") if not row.startswith("SYSLOG: ")],
                         ["", ""] + listing("Main", MENUS[0][2]) + ["", "CLI [Main]# "])

    def test_every_menu_lists_as_documented(self):
        con = self.logged_in()
        self.assertEqual(len(MENUS), 29)
        for title, path, rows in MENUS:
            with self.subTest(menu=title, path=path):
                # The listing starts on a new line and ends with its last line end.
                shown = con.command("/" + path, title)
                self.assertEqual(shown.split("\n"), [""] + listing(title, rows) + [""])

    def test_word_lookup_and_menu_moves(self):
        con = self.logged_in()
        # A global command is found by its whole keyword only.
        self.assertEqual(con.command("ping"), "ping: not available\n")
        self.assertEqual(con.command("pin"), "Unknown command \n")
        # A command in another menu runs and its menu becomes the current one.
        self.assertEqual(con.command("sys/info", "System"), "info: not available\n")
        self.assertEqual(con.command("in", "System"), "info: not available\n")
        # "..", "/" and "cd" move back and list the menu arrived at.
        shown = con.command("..")
        self.assertTrue(shown.startswith("\n[Main Menu]\n"), shown)
        con.command("s/users", "Users")
        self.assertTrue(con.command("cd").startswith("\n[Main Menu]\n"))
        con.command("boot", "Boot")
        self.assertTrue(con.command("/").startswith("\n[Main Menu]\n"))
        self.assertTrue(con.command("copper", "External Ports Tests")
                        .startswith("\n[External Ports Tests Menu]\n"))
        con.command("/", "Main")

    def test_history_recall(self):
        con = self.logged_in()
        con.command("xyz")
        self.assertEqual(con.command("!!"), "xyz\nUnknown command \n")
        self.assertEqual(con.command("!!"), "xyz\nUnknown command \n")
        self.assertEqual(con.command("!nothing"), "nothing: Event not found.\n")
        rows = con.history()
        self.assertEqual([l for _, l in rows][-7:],
                         ["xyz", "!!", "xyz", "!!", "xyz", "!nothing", "history"])
        n = rows[0][0]
        self.assertEqual(con.command("!%d" % n), "xyz\nUnknown command \n")
        self.assertEqual(con.command("!%d" % (n + 1)), "%d: Event not found.\n" % (n + 1))
        # An image command's password is kept masked; the command still runs.
        self.assertEqual(con.command("boot/gimage srv file.bin user s3cret 1", "Boot"),
                         "gimage: not available\n")
        rows = self.history_of(con, "Boot")
        self.assertEqual(rows[-2][1], "boot/gimage srv file.bin user **** 1")
        self.assertNotIn("s3cret", str(rows))
        # The history keeps the last 32 lines.
        for i in range(40):
            con.command("line%d" % i, "Boot")
        rows = self.history_of(con, "Boot")
        self.assertEqual(len(rows), 32)
        self.assertEqual([n for n, _ in rows], list(range(rows[0][0], rows[0][0] + 32)))
        self.assertEqual([l for _, l in rows], ["line%d" % i for i in range(9, 40)] + ["history"])

    def history_of(self, con, title):
        shown = con.command("history", title)
        return [(int(r[:6]), r[9:]) for r in shown.split("\n") if r]

    def test_line_editing_keys(self):
        con = self.logged_in()
        # Key sequences as typed (Enter after each) and the line the console took.
        cases = [
            (b"abc\x01X", "Xabc"),                # Ctrl-A: to the start
            (b"abc\x05", "abc"),                  # Ctrl-E: the bell only
            (b"abc\x02\x02Z", "aZbc"),            # Ctrl-B: one left
            (b"abc\x02\x02\x04", "ac"),           # Ctrl-D: delete under the cursor
            (b"abc\x01\x06Z", "aZbc"),            # Ctrl-F: one right
            (b"abcd\x08", "abc"),                 # backspace
            (b"abcd\x7f", "abc"),                 # delete key
            (b"abc\x02\x7f", "ac"),               # delete before the cursor, mid-line
            (b"abc\x1b[D\x1b[DZ", "aZbc"),        # left arrow
            (b"abc\x1b[D\x1b[D\x1b[CZ", "abZc"),  # right arrow
            (b"ab\x1b[1;5DZ", "aZb"),             # parameters skipped
            (b"abc\x1b\x7f", "ab"),               # ESC backspace
            (b"a\tb\x80c", "abc"),                # tab and high bytes: the bell only
            (b"abcd\x1b[A", -1),                  # up arrow: the previous line
            (b"\x10\x10\x10", -3),                 # Ctrl-P three times
            (b"\x10\x10\x10\x0e\x01Q", "Q%s"),     # Ctrl-N one back, then edited
            (b"\x1b[A\x1b[A\x1b[B\x1b[B\x1b[B", -1),  # down beyond the newest: no change
        ]
        expected = []
        for keys, line in cases:
            # Recalled lines: the line that many entries back, or one edited.
            if isinstance(line, int):
                line = expected[line]
            elif "%s" in line:
                line = line % expected[-2]
            with self.subTest(keys=keys):
                con.type(keys + b"\r")
                shown = con.expect(b"\r\nCLI [Main]# ")
                self.assertIn(b"Unknown command \r\n", shown)
                if keys in (b"abc\x05", b"a\tb\x80c"):
                    self.assertIn(b"\x07", shown)
                expected.append(line)
        # Ctrl-C ends the line with what was typed; 0xFF ends the read with an error.
        con.type(b"abc\x03")
        self.assertIn(b"abc <break>\r\n", con.expect(b"\r\nCLI [Main]# "))
        expected.append("abc")
        con.type(b"zz\xff")
        self.assertIn(b"zzuartGetS error\r\n", con.expect(b"\r\nCLI [Main]# "))
        rows = con.history()
        self.assertEqual([l for _, l in rows], expected + ["history"])

    def test_yes_no_question_on_a_looping_test(self):
        con = self.logged_in()
        con.type("wait 0 100000 -l\r")
        con.expect("Enter ANY KEY to STOP ...\r\n")
        con.type("k")
        con.expect("Continue Loop (y/n) ? [y] ")
        con.type("n")
        shown = con.prompt()
        self.assertIn(result_line("Test the Wait Timeout", "PASSED ")[:57], shown)

    def test_linux_command_is_the_targets(self):
        con = self.logged_in()
        con.type("linux\r")
        con.expect("\r\nLinux system command (use 'q' to quit)\r\n\r\n> ")
        marker = os.path.join(self.dir, "ran-on-host")
        con.type("touch %s\r" % marker)
        con.expect("\r\n> ")
        con.type("q\r")
        con.prompt()
        self.assertFalse(os.path.exists(marker))

    def test_administrator_password_is_a_board_setting(self):
        con = self.boot("--set", "admin-password=Zq9-x")
        con.login()
        self.assertIn(b"Invalid userid/password ! Please try again.",
                      con.expect("\r\nEnter username: "))
        con.type("admin\r")
        con.expect("Enter password: ")
        con.type("Zq9-x\r")
        self.assertNotIn("Zq9-x", con.prompt())


if __name__ == "__main__":
    unittest.main(verbosity=2)
