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
L02000 SJMP     L02000
;seven bytes, one line
Multiply
       SML3W    REG_38,REG_36,$0120[REG_30]    ;signed
       table 4,2,2,0,0  ;#cols, #rows, #bytes/entry, scale, sign
       etc        5.0,  6.0,  7.0,  8.0
       etc        1.0,  2.0,  3.0,  4.0
       DS       $DFE7 ; bytes ignored by 'ignore' command
       END
