// The ids of the window program's resources and controls; the names after
// the prefix are those of the Qt window's widgets.
#pragma once

#define IDI_VE2 1
#define IDR_ACCEL 101

#define IDD_MAIN 200
#define IDD_OPTIONS 201
#define IDD_ERROR 202
#define IDD_REPORT 203
#define IDD_ASK 204

// The main window.
#define IDC_PicZR 1001
#define IDC_DateiTxt 1002
#define IDC_Ver_txt 1003
#define IDC_Date_txt 1004
#define IDC_Seri_Lbl 1005
#define IDC_SerienTxt 1006
#define IDC_ComPortNrTxt 1007
#define IDC_BdRtTxt 1008
#define IDC_InfoTxt 1009
#define IDC_ProzBalken 1010
#define IDC_ProzTxt 1011
#define IDC_ZeitTxt 1012
#define IDC_Update_But 1013
#define IDC_SchrittTxt 1014
#define IDC_Label6 1015
#define IDC_Label1 1016
#define IDC_Label2 1017
#define IDC_Label4 1018
#define IDC_Label5 1019

// The menu "Datei", made at run time.
#define IDM_Load 1101
#define IDM_Check 1102
#define IDM_Opt 1103
#define IDM_ende 1104
#define IDM_Probe 1105

// The options dialog: the rates by their index in kRates, the modes by
// their number.
#define IDC_PortList 1201
#define IDC_ComPortTxT 1202
#define IDC_BdrtOpt0 1210
#define IDC_ModeOpt0 1220
#define IDC_OK_But 1230
#define IDC_Frame3 1231
#define IDC_OptLabel1 1232
#define IDC_Frame1 1233
#define IDC_Frame2 1234

// The boxes.
#define IDC_BoxIcon 1301
#define IDC_BoxText 1302
#define IDC_BoxDetails 1303
#define IDC_StopButton 1304
#define IDC_ReportTxt 1305
