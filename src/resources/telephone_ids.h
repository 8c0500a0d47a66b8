// Resource ids of the call-flow dialogs.
#pragma once

// Controls shared by the call-flow dialogs.
#define IDD_REFRESH 1601
#define IDD_PARTIAL 1602
#define IDD_VIEWQUOTAS 1603
#define IDD_PDS 1604
#define IDD_CLOSE 1605
#define IDD_LINES 1378
#define IDD_NUMLINES 1379
#define IDD_HELP 1606
#define IDD_OPTIONS 1607
#define IDD_TEST 1608
#define IDD_GETSERIAL 1609
#define IDD_ADDSERIAL 1610
#define IDD_APPDETAILS 1611
#define IDD_NOREFRESH 1612
#define IDD_LISTANY 1613
#define IDD_LISTOTHER 1614
#define IDD_ISSUE 1615
#define IDD_SERIAL 1616
#define IDD_APPCOUNTS 1617
#define IDD_AHEAD 1618
#define IDD_APPLIST 1619
#define IDD_QUOTAFILE 1620
#define IDD_SAMPLEFILE 1621
#define IDD_POINTSEL1 1622
#define IDD_POINTSEL2 1623
#define IDD_POINTSEL3 1624
#define IDD_POINTSEL4 1625
#define IDD_STOTAL 1626
#define IDD_SFRESH 1627
#define IDD_SREMAI 1628
#define IDD_POINTTODO1 1629
#define IDD_POINTTODO2 1630
#define IDD_POINTTODO3 1631
#define IDD_POINTTODO4 1632
#define IDD_POINTCURR1 1633
#define IDD_POINTCURR2 1634
#define IDD_POINTCURR3 1635
#define IDD_POINTCURR4 1636
#define IDD_SAMPLE 1637
#define IDD_HOW 1638
#define IDD_FAIL 1639
#define IDD_REVIEW 1640
#define IDD_FINISHOFF 1641
#define IDD_SAVE 1642
#define IDD_SOFARLIST 1252 // the record data list fills this id
#define IDD_HISTORY 1644
#define IDD_TRYAGAIN 1645
#define IDD_APPOINT 1646
#define IDD_DEAD 1647
#define IDD_REASONFAIL 1648
#define IDD_FAILLIST 1649
#define IDD_NUMCALLSBEFORE 1650
#define IDD_ABORT 1651
#define IDD_DISCARD 1652
#define IDD_LIST 1653
#define IDD_SHORT 1654
#define IDD_LONG 1655
#define IDD_PERCENT 1656
#define IDD_FILENAME 1657
#define IDD_TOTAL 1658
#define IDD_LOCKED 1659
#define IDD_WASTED 1660
#define IDD_VERIFY 1661
#define IDD_UPDATE 1662
#define IDD_VIEW 1663
#define IDD_OLD 1664

// DATADIALBOX.
#define IDD_DIAL 1665
#define IDD_DIALWAIT 1666
#define IDD_DROP 1667
#define IDD_NOT 1668
#define IDD_FAILURE 1669
#define IDD_SUCCESS 1670
#define IDD_LASTCALL 1671
#define IDD_NUMCALLS 1672
#define IDD_PROCEED 1705 // "Can the interview proceed?"

// DATAAPPOINTBOX.
#define IDD_SOON 1673
#define IDD_LATER 1674
#define IDD_TOMORROW 1675
#define IDD_TODAY 1676
#define IDD_PREV 1677
#define IDD_NEXT 1678
#define IDD_NIGHT 1679
#define IDD_MORNING 1680
#define IDD_AFTERNOON 1681
#define IDD_EVENING 1682
#define IDD_ADD1 1683
#define IDD_MINUS1 1684
#define IDD_ADD15 1685
#define IDD_MINUS15 1686
#define IDD_ADD5 1687
#define IDD_MINUS5 1688
// The same ids as the project dialogs give them (one definition in every script).
#define IDD_DATE 231
#define IDD_TIME 232
#define IDD_HOWLATE 1691
#define IDD_HOWLATESPIN 1692
#define IDD_ENDM 1693
#define IDD_ENDH 1694
#define IDD_ENDD 1695
#define IDD_SHOWDATE 1696
#define IDD_SHOWDATEEND 1697
#define IDD_PRIORITY 1698
#define IDD_USER 1699
#define IDD_ANY 1700
#define IDD_ME 1701
#define IDD_OTHER 1702
#define IDD_TRIESTODAY 1703
#define IDD_TRIESEVER 1704
// The appointment dialog's display refresh: 3033 after a button, 3034 from the pickers.
#define IDDE_APPOINTSHOW 3033
#define IDDE_APPOINTSHOWQUIET 3034

// DATANEWSERIAL.
#define IDD_NEWSERIAL 1400
#define IDD_NEWTELNUM 1401
#define IDD_NEWDIAL 1402
#define IDD_NEWHANGUP 1403
#define IDD_NEWAPPOINT 1404

// DATADIALNUMBER: the Dial button and the number of slots 1 to 5.
#define IDD_DIAL1 1405
#define IDD_DIAL2 1406
#define IDD_DIAL3 1407
#define IDD_NUMBER1 1408
#define IDD_NUMBER2 1409
#define IDD_NUMBER3 1410
#define IDD_DIAL4 1411
#define IDD_NUMBER4 1412
#define IDD_DIAL5 1413
#define IDD_NUMBER5 1414

// Private commands the dialler links post to the start dialog.
#define IDM_WAITINGFORTRELLAN 1501
#define IDM_READYDONETRELLAN 1502
// ... and to the dial dialog; TAPI tells it a call is placed.
#define IDM_BADNUMBERTRELLAN 1503
#define IDM_FAILEDDIALTRELLAN 1504
#define IDDE_HANGUPON 3036

// Help topics.
#define HELP_DATANEXTBOX 2507
#define HELP_DATASTARTBOX 2509
#define HELP_DATAENDBOX 2510
#define HELP_DATAPARTIALBOX 2513
#define HELP_DATAABORTBOX 2514
#define HELP_DATADIALBOX 2516
#define HELP_DATAFAILBOX 2517
#define HELP_DATAAPPOINTBOX 2520
#define HELP_DATANEWSERIAL 5001
#define HELP_QUOTAVIEWBOX 4108

// Quota view: its refresh timer and the images of its rows.
#define QUOTAVIEW_TIMER 302
#define IDI_QUOTA_LOW 122
#define IDI_QUOTA_LIKELY 123
#define IDI_QUOTA_FULL 124
#define IDI_QUOTA_OFF 125
#define IDI_QUOTA_NOTWANTED 126
#define IDI_QUOTA_QUARTER 136
#define IDI_QUOTA_HALF 137
#define IDI_QUOTA_THREEQUARTERS 138
#define IDI_QUOTA_ALL 139
#define IDI_QUOTA_NONE 140

// Images 0 to 6 of the appointment lists: no owner shown; mine or another's by name; any user;
// another user (or no owner, ahead); then ahead: mine or by name, any user, another user.
#define IDI_APPOINT_NONE 135
#define IDI_APPOINT_MINE 147
#define IDI_APPOINT_ANY 151
#define IDI_APPOINT_USER 150
#define IDI_APPOINT_MINE_AHEAD 148
#define IDI_APPOINT_ANY_AHEAD 149
#define IDI_APPOINT_USER_AHEAD 152
