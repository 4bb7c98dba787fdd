Zero                              EQU   $00000
Low_Speed_Output                  EQU   $00002
BiDirect_Port                     EQU   $00003
AD_Lo                             EQU   $00004
AD_Command                        EQU   $00004
AD_Hi                             EQU   $00005
Watchdog_Timer                    EQU   $00005
Master_IO_Timer_Lo                EQU   $00006
Master_IO_Timer_Mid               EQU   $00007
Interrupt_Mask                    EQU   $00008
Interrupt_Pending                 EQU   $00009
IO_Status                         EQU   $0000A
HSI_Sample                        EQU   $0000B
HSI_Transition_Mask               EQU   $0000C
HSI_Data_Hold                     EQU   $0000D
HSI_Time_Hold                     EQU   $0000E
AD_Timed_Result_Hi                EQU   $0000F
HSO_Int_Pending_1                 EQU   $00010
Mem_Bank_Select                   EQU   $00011
HSO_Int_Mask_1                    EQU   $00012
Master_IO_Timer_Hi                EQU   $00013
HSO_Int_Pending_2                 EQU   $00014
LSSI_Reg_A                        EQU   $00015
HSO_Int_Mask_2                    EQU   $00016
LSSI_Reg_B                        EQU   $00017
HSO_State                         EQU   $00018
LSSI_Reg_C                        EQU   $00019
HSI_Edge_Mode                     EQU   $0001A
HSO_Used_Slot_Cnt                 EQU   $0001B
HSO_Time_Cnt                      EQU   $0001C
LSSI_Reg_D                        EQU   $0001D
HSO_Last_Slot_Used                EQU   $0001E
HSO_Slot_Select                   EQU   $0001F
Stack                             EQU   $00020
Alt_Stack                         EQU   $00022
Zero                              EQU   $00100
Zero                              EQU   $00200
Zero                              EQU   $00300
       NOP
       NOP
       NOP
       NOP
;Far routine, reached through ROMBNK 1
Far_Routine
L12004 LDW      REG_3E,Rpm
       AD2W     REG_3E,Load             ;add the load
       RET
       DS       $DFF5 ; bytes ignored by 'ignore' command
;Reset entry: interrupts off, stack set
Reset
L82000 DI
       LDW      Stack,#$0200            ;stack at $0200
       CLRW     Rpm
       LDB      Loop_Count,#$10
       SCALL    Init_IO
       EI
;Main loop: scale the load, call bank 1
Main_Loop
L8200D LDB      Load,REG_3A
       CMPB     Load,#$80
       JLEU     L82018
       CALL     Scale_Load
L82018 SML2W    Temp_Word,Load          ;signed multiply (0xFE prefix)
       ROMBNK   1                       ;the next CALL goes to bank 1
       CALL     Far_Routine
       JNB      REG_2A,BIT_03,Main_Loop
       DJNZ     Loop_Count,Main_Loop
       SJMP     Reset
Init_IO
L82029 LDB      Interrupt_Mask,#$0F
       PUSHW    Temp_Word
       LDB      REG_36,$04[Rpm]
       LDW      REG_3C,$20B0[Rpm]
       POPW     Temp_Word
       RET
Scale_Load
L8203A SHRW     Load,#$02
       AD3W     Temp_Word,Load,Rpm
       JNE      L82045
       INCW     Rpm
L82045 RET
       DS       $003A ; bytes ignored by 'ignore' command
Banner_Text
       ASCII    "ENGINE CONTROL DEMO "REV 1.02".~"
       ASCII    "~ok............."
Pointer_Table
       WORD     Rpm
       WORD     Load
       WORD     $2029
       WORD     $203A
       WORD     $1234
       WORD     $FFFF
       WORD     $FFFF
       WORD     $FFFF
Load_Table
       table 4,3,1,1,0  ;#cols, #rows, #bytes/entry, scale, sign
       etc      100.0,110.0,120.0,127.5
       etc        5.0, 15.0, 25.0, 35.0
       etc        0.0,  8.0, 16.0, 24.0
       BYTE     $AA
       BYTE     $55
       BYTE     $FF
       BYTE     $FF
Temp_Function
       func  4,1,2,0,8,0,1  ;#rows, #bytes/x, #bytes/y, xscale, yscale, xsign, ysign
       etc      255.0,  3.90625
       etc      128.0,  1.5
       etc       64.0, -1.5
       etc        0.0, -1.0
       BYTE     $FF
       BYTE     $FF
       BYTE     $FF
       BYTE     $FF
       BYTE     $12,$34,$56,$20,$41,$42,$7F,$80   ;.4V AB..
       BYTE     $43,$44,$45                       ;CDE
       BYTE     $01
       BYTE     $02
       BYTE     $03
       WORD     $FFFF
       DS       $DF10 ; bytes ignored by 'ignore' command
       END
