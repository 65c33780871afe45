// Offsets of the 64-byte register block of the E series (from the base set
// by INIT, $1000 after reset) and the bits the simulation gives a meaning.
#pragma once

#include <cstdint>

namespace kvt::board::reg {

constexpr uint8_t PORTA = 0x00, PIOC = 0x02, PORTC = 0x03, PORTB = 0x04, PORTCL = 0x05,
                  DDRC = 0x07, PORTD = 0x08, DDRD = 0x09, PORTE = 0x0A, CFORC = 0x0B,
                  OC1M = 0x0C, OC1D = 0x0D, TCNT = 0x0E, TIC1 = 0x10, TIC2 = 0x12,
                  TIC3 = 0x14, TOC1 = 0x16, TOC2 = 0x18, TOC3 = 0x1A, TOC4 = 0x1C,
                  TI4O5 = 0x1E, TCTL1 = 0x20, TCTL2 = 0x21, TMSK1 = 0x22, TFLG1 = 0x23,
                  TMSK2 = 0x24, TFLG2 = 0x25, PACTL = 0x26, PACNT = 0x27, SPCR = 0x28,
                  SPSR = 0x29, SPDR = 0x2A, BAUD = 0x2B, SCCR1 = 0x2C, SCCR2 = 0x2D,
                  SCSR = 0x2E, SCDR = 0x2F, ADCTL = 0x30, BPROT = 0x35, OPTION = 0x39,
                  COPRST = 0x3A, PPROG = 0x3B, HPRIO = 0x3C, INIT = 0x3D, TEST1 = 0x3E,
                  CONFIG = 0x3F;

// TFLG1 / TMSK1
constexpr uint8_t OC1F = 0x80, OC2F = 0x40, OC3F = 0x20, OC4F = 0x10, I4O5F = 0x08,
                  IC1F = 0x04, IC2F = 0x02, IC3F = 0x01;
// TFLG2 / TMSK2
constexpr uint8_t TOF = 0x80, RTIF = 0x40, PAOVF = 0x20, PAIF = 0x10, PR_MASK = 0x03;
// PACTL
constexpr uint8_t DDRA7 = 0x80, PAEN = 0x40, PAMOD = 0x20, PEDGE = 0x10, DDRA3 = 0x08,
                  I4O5 = 0x04, RTR_MASK = 0x03;
// SPCR / SPSR
constexpr uint8_t SPIE = 0x80, SPE = 0x40, MSTR = 0x10, SPR_MASK = 0x03;
constexpr uint8_t SPIF = 0x80, WCOL = 0x40, MODF = 0x10;
// SCCR1 / SCCR2 / SCSR
constexpr uint8_t M9 = 0x10;
constexpr uint8_t TIE = 0x80, TCIE = 0x40, RIE = 0x20, ILIE = 0x10, TE = 0x08, RE = 0x04, SBK = 0x01;
constexpr uint8_t TDRE = 0x80, TC = 0x40, RDRF = 0x20, IDLE = 0x10, OR = 0x08, FE = 0x02;
// OPTION
constexpr uint8_t IRQE = 0x20, DLY = 0x10, CME = 0x08, CR_MASK = 0x03;
// HPRIO
constexpr uint8_t RBOOT = 0x80, SMOD = 0x40, MDA = 0x20;
// CONFIG
constexpr uint8_t NOCOP = 0x04;
// PPROG / BPROT
constexpr uint8_t ERASE = 0x04, EELAT = 0x02, EEPGM = 0x01;
constexpr uint8_t PTCON = 0x10;

} // namespace kvt::board::reg
