-- Demo articles for local use: invented news, about twenty stored today and some older ones.
-- Safe to run again: each group is added only when the table has no article of its kind, so a
-- run on a later day adds a fresh day of news and keeps the old ones.

-- Older articles (days to months ago), first, so that ids grow with time on a fresh table.
insert into articles (title, content, slug, original_url, source_id, created_at)
select v.title, v.content, v.slug,
       case v.source_id
         when 1 then 'https://www.klix.ba/vijesti/' || v.section || '/' || v.slug || '/' || (231000 + v.k)
         else 'https://starenovine.ba/' || v.section || '/' || v.slug
       end,
       v.source_id, now() - v.age
from (values
  (1, 1, 'bih', interval '2 days 3 hours',
   'Vijeće ministara usvojilo prijedlog budžeta za narednu godinu',
   'vijece-ministara-usvojilo-prijedlog-budzeta',
   'Vijeće ministara je na jučerašnjoj sjednici usvojilo prijedlog budžeta institucija za narednu godinu. Prijedlog sada ide u parlamentarnu proceduru, a rasprava se očekuje prije kraja mjeseca.
Najveći dio sredstava namijenjen je plaćama zaposlenih i kapitalnim ulaganjima u granične prijelaze. Povećana su i izdvajanja za digitalizaciju javne uprave.
Opozicija je najavila amandmane kojima bi se dio novca preusmjerio na podršku mladim porodicama i zapošljavanje.'),
  (2, 2, 'kultura', interval '4 days 7 hours',
   'Zimska čitaonica u Narodnoj biblioteci produžava radno vrijeme',
   'zimska-citaonica-produzava-radno-vrijeme',
   'Narodna biblioteka od ponedjeljka produžava radno vrijeme zimske čitaonice do 22 sata. Odluka je donesena nakon ankete u kojoj je većina studenata tražila duži boravak u toplom prostoru.
Čitaonica ima šezdeset mjesta, besplatan bežični internet i utičnice uz svaki sto. Za korištenje je dovoljna članska karta, a godišnja članarina za studente ostaje ista.
Biblioteka poziva građane da doniraju knjige za dječije odjeljenje, posebno slikovnice i lektiru za osnovnu školu.'),
  (3, 1, 'sport', interval '9 days 2 hours',
   'Košarkaši Željezničara slavili u derbiju nakon produžetka',
   'kosarkasi-zeljeznicara-slavili-u-derbiju',
   'Košarkaši Željezničara pobijedili su u gradskom derbiju rezultatom 88:84 nakon jednog produžetka. Utakmicu je pratilo više od dvije hiljade gledalaca.
Domaći su veći dio susreta gubili, ali su u posljednjoj četvrtini serijom od deset poena izjednačili. U produžetku je presudila bolja igra u odbrani.
Trener je nakon utakmice pohvalio mlade igrače i rekao da ekipa tek dolazi u pravu formu.
Naredno kolo ekipa igra u gostima, a prodaja ulaznica za navijače počinje u srijedu.'),
  (4, 2, 'ekonomija', interval '16 days 5 hours',
   'Izvoz drvne industrije rastao treći kvartal zaredom',
   'izvoz-drvne-industrije-rastao-treci-kvartal',
   'Izvoz proizvoda drvne industrije u trećem kvartalu veći je za šest posto nego u istom periodu prošle godine. Najviše se izvozi namještaj od masivnog drveta.
Proizvođači ističu da im najveći problem predstavlja nedostatak kvalifikovanih radnika. Nekoliko fabrika pokrenulo je vlastite programe obuke.
Privredna komora očekuje da se rast nastavi i u narednoj godini ako cijene energije ostanu stabilne.'),
  (5, 1, 'bih', interval '25 days 6 hours',
   'Mostar dobija novi pješački most preko Radobolje',
   'mostar-dobija-novi-pjesacki-most',
   'Gradska uprava potpisala je ugovor o izgradnji novog pješačkog mosta preko rijeke Radobolje. Radovi bi trebali početi u proljeće i trajati šest mjeseci.
Most će povezati dva naselja koja su sada udaljena gotovo dva kilometra obilaznim putem. Projekat predviđa i rasvjetu te staze za bicikliste.
Stanari su pozdravili odluku, ali traže da se tokom radova osigura siguran prolaz djeci do škole.'),
  (6, 2, 'kultura', interval '41 days 4 hours',
   'Pozorište mladih premijerno izvelo predstavu o odrastanju u prigradskom naselju',
   'pozoriste-mladih-premijerno-izvelo-predstavu',
   'Pozorište mladih premijerno je izvelo predstavu o grupi prijatelja koji odrastaju u prigradskom naselju. Sala je bila rasprodana sedmicama unaprijed.
Tekst je nastao na radionicama sa srednjoškolcima, pa mnoge scene prenose stvarne razgovore iz školskih hodnika.
Reprize su zakazane za svaki petak do kraja sezone, a škole mogu rezervisati grupne posjete po nižoj cijeni.'),
  (7, 1, 'ekonomija', interval '67 days 3 hours',
   'Cijene stanova u većim gradovima blago porasle',
   'cijene-stanova-u-vecim-gradovima-blago-porasle',
   'Prosječna cijena kvadratnog metra novogradnje u većim gradovima porasla je za tri posto u posljednjih šest mjeseci. Najskuplji su stanovi u užem centru.
Agencije za nekretnine navode da je potražnja za manjim stanovima i dalje najveća. Kupci su uglavnom mlađi parovi i ljudi koji se vraćaju iz inostranstva.
Banke bilježe nešto više odobrenih stambenih kredita, uz kamatne stope koje su ostale gotovo nepromijenjene.
Analitičari ne očekuju nagle promjene cijena do ljeta.'),
  (8, 2, 'sport', interval '132 days 8 hours',
   'Planinarski klub obilježio pola stoljeća rada usponom na Bjelašnicu',
   'planinarski-klub-obiljezio-pola-stoljeca-rada',
   'Planinarski klub obilježio je pedeset godina rada zajedničkim usponom na Bjelašnicu. U akciji je učestvovalo više od stotinu članova svih uzrasta.
Najmlađi učesnik imao je devet, a najstariji osamdeset jednu godinu. Svi su stigli do vrha uz pratnju vodiča i gorske službe spašavanja.
Klub je tom prilikom predstavio monografiju s fotografijama iz prvih decenija rada i poziv novim članovima.')
) as v(k, source_id, section, age, title, slug, content)
where not exists (select from articles where created_at < date_trunc('day', now()))
order by v.k;

-- Today's articles, spread between local midnight and now, the last few within the past hour.
-- Offsets are fractions of the time elapsed today, so all of them stay today even just after
-- midnight; ids grow with the time of storing.
insert into articles (title, content, slug, original_url, source_id, created_at)
select v.title, v.content, v.slug,
       case v.source_id
         when 1 then 'https://www.klix.ba/vijesti/' || v.section || '/' || v.slug || '/' || (241000 + v.k)
         else 'https://starenovine.ba/' || v.section || '/' || v.slug
       end,
       v.source_id,
       case
         when v.k <= 14 then t.midnight + t.elapsed * v.k / 21
         else now() - least(interval '8 minutes' * (21 - v.k), t.elapsed * (21 - v.k) / 21)
       end
from (select date_trunc('day', now()) as midnight, now() - date_trunc('day', now()) as elapsed) as t,
(values
  (1, 2, 'vrijeme',
   'Jutarnja magla usporila saobraćaj na ulazima u grad',
   'jutarnja-magla-usporila-saobracaj',
   'Gusta magla jutros je usporila saobraćaj na glavnim ulazima u grad. Vidljivost je na pojedinim dionicama bila manja od pedeset metara.
Vozači se mole da voze sporije, drže veći razmak i uključe svjetla za maglu. Na aerodromu su dva jutarnja leta kasnila po sat vremena.
Meteorolozi očekuju da se magla raziđe do podneva, nakon čega slijedi sunčan, ali hladan dan.'),
  (2, 1, 'bih',
   'Gradsko vijeće raspravlja o novom planu javnog prevoza',
   'gradsko-vijece-raspravlja-o-planu-javnog-prevoza',
   'Gradsko vijeće danas raspravlja o planu javnog prevoza za narednih pet godina. Plan predviđa nove autobuske linije prema prigradskim naseljima i češće polaske u jutarnjim satima.
Prijedlog uključuje i zajedničku kartu za tramvaj, autobus i trolejbus, koja bi važila devedeset minuta od prvog poništavanja.
Vijećnici opozicije traže da se prije usvajanja održi javna rasprava u svim mjesnim zajednicama.
Odluka bi mogla biti donesena na sjednici krajem mjeseca.'),
  (3, 2, 'ekonomija',
   'Inflacija usporila, cijene hrane i dalje rastu',
   'inflacija-usporila-cijene-hrane-rastu',
   'Godišnja inflacija u novembru iznosila je 2,8 posto, što je najniža stopa u posljednje dvije godine. Pad su najviše donijele niže cijene goriva.
Cijene hrane i bezalkoholnih pića ipak su veće nego prije godinu dana, posebno povrća, mlijeka i mliječnih proizvoda.
Ekonomisti savjetuju oprez jer bi zimski mjeseci i nove akcize mogli ponovo podići cijene.'),
  (4, 1, 'sport',
   'Fudbalska reprezentacija počinje pripreme za kvalifikacije',
   'fudbalska-reprezentacija-pocinje-pripreme',
   'Fudbalska reprezentacija okuplja se danas u Zenici, gdje počinju pripreme za prve utakmice kvalifikacija. Selektor je na spisak pozvao dvadeset šest igrača.
Među njima su i četiri debitanta koji nastupaju u domaćoj ligi. Stručni štab kaže da želi dati priliku igračima koji su dobrom formom zaslužili poziv.
Prva utakmica igra se na domaćem terenu, a ulaznice su gotovo rasprodane.
Navijači se mole da na stadion dođu ranije zbog pojačanih sigurnosnih provjera.'),
  (5, 2, 'kultura',
   'Festival dokumentarnog filma otvara se filmom o rudarskom gradu',
   'festival-dokumentarnog-filma-otvara-se',
   'Večeras počinje sedmi festival dokumentarnog filma, koji će u pet dana prikazati četrdeset filmova iz regije. Otvaranje je rezervisano za film o životu u malom rudarskom gradu.
Sve projekcije održavaju se u dvije sale kina u centru grada, a ulaz na jutarnje projekcije je besplatan.
Uz filmove su planirani razgovori s autorima i radionica za mlade koji žele snimiti svoj prvi dokumentarac.
Nagradu publike dodjeljuju gledaoci glasanjem nakon svake projekcije.'),
  (6, 1, 'bih',
   'Radovi na vodovodu: dijelovi Novog Grada bez vode do popodneva',
   'radovi-na-vodovodu-novi-grad-bez-vode',
   'Zbog zamjene dotrajale cijevi dijelovi općine Novi Grad danas su bez vode od devet do šesnaest sati. Radovi se izvode na glavnom cjevovodu uz Ulicu Džemala Bijedića.
Cisterne s pitkom vodom postavljene su kod škole i doma zdravlja. Stanarima se savjetuje da unaprijed napune posude.
Vodovod najavljuje da će nakon radova voda neko vrijeme biti mutna te da je treba pustiti da teče nekoliko minuta.'),
  (7, 2, 'vrijeme',
   'Meteorolozi najavljuju snijeg u planinskim predjelima do kraja sedmice',
   'meteorolozi-najavljuju-snijeg-u-planinama',
   'Hladan front donosi snijeg u planinskim predjelima već od noćas. Iznad 900 metara nadmorske visine moguće je i do trideset centimetara novog snijega.
U nižim krajevima očekuje se kiša, a jutarnje temperature spuštat će se do minus pet stepeni.
Vozačima se preporučuje zimska oprema i provjera stanja na putevima prije polaska. Putari su na terenu s mehanizacijom.'),
  (8, 1, 'ekonomija',
   'Turistička sezona donijela rekordan broj noćenja',
   'turisticka-sezona-rekordan-broj-nocenja',
   'Od početka godine zabilježeno je više od dva miliona noćenja, najviše otkad se vodi statistika. Najviše gostiju dolazi iz susjednih zemalja, Turske i zemalja Zaljeva.
Hotelijeri ističu da se sezona produžila, pa su kapaciteti popunjeni i u septembru i oktobru.
Turistička zajednica planira nove kampanje za zimski turizam i seoska domaćinstva.'),
  (9, 2, 'grad',
   'Na Markalama od danas prodaja domaćih proizvoda direktno od proizvođača',
   'markale-prodaja-domacih-proizvoda',
   'Gradska tržnica od danas ima poseban red tezgi rezervisan za male proizvođače iz okolnih sela. Na njima se prodaju sir, kajmak, med, suho voće i zimnica.
Proizvođači za tezgu ne plaćaju zakup prvih šest mjeseci, a uslov je da prodaju vlastite proizvode.
Kupci su već prvog jutra napravili redove ispred tezgi s domaćim sirom.
Tržnica radi svaki dan od sedam do osamnaest sati, nedjeljom do podneva.'),
  (10, 1, 'sport',
   'Mlada atletičarka osvojila zlato na balkanskom prvenstvu',
   'mlada-atleticarka-osvojila-zlato',
   'Sedamnaestogodišnja atletičarka iz Tuzle osvojila je zlatnu medalju u trci na 800 metara na balkanskom prvenstvu za mlađe juniore. Pobijedila je s ličnim rekordom.
Trenira tek četiri godine, u klubu koji se priprema na gradskom stadionu bez zatvorene staze.
Klub je zatražio od grada pomoć za izgradnju dvorane za zimske treninge. Iz gradske uprave poručuju da je projekat u planu za narednu godinu.'),
  (11, 2, 'bih',
   'Općina uvodi elektronske zahtjeve za izvode iz matičnih knjiga',
   'opcina-uvodi-elektronske-zahtjeve',
   'Građani od danas mogu putem interneta podnijeti zahtjev za izvod iz matične knjige rođenih i vjenčanih. Dokument se preuzima na šalteru ili stiže poštom.
Taksa se plaća karticom, a zahtjev se obrađuje u roku od dva radna dana.
Općina najavljuje da će do ljeta na isti način biti dostupna i uvjerenja o prebivalištu.'),
  (12, 1, 'kultura',
   'Sajam knjiga okupio više od stotinu izdavača',
   'sajam-knjiga-okupio-vise-od-stotinu-izdavaca',
   'U Skenderiji je otvoren sajam knjiga na kojem učestvuje više od stotinu izdavača iz regije. Posjetioci mogu kupiti knjige uz popuste do četrdeset posto.
Program uključuje promocije novih romana, zbirki poezije i knjiga za djecu, kao i razgovore o prevođenju.
Posebna pažnja posvećena je domaćim autorima čija su djela prevedena na strane jezike.
Sajam traje do nedjelje, a ulaz je besplatan za učenike i studente.'),
  (13, 2, 'grad',
   'Nova biciklistička staza povezuje Ilidžu i Marijin Dvor',
   'nova-biciklisticka-staza-ilidza-marijin-dvor',
   'Završena je izgradnja posljednje dionice biciklističke staze između Ilidže i Marijin Dvora. Staza je duga dvanaest kilometara i odvojena od kolovoza.
Uz stazu su postavljena stalka za bicikle i dvije stanice za popravak s osnovnim alatom.
Biciklisti pozdravljaju novu stazu, ali upozoravaju da je na nekoliko raskrsnica signalizacija još nepotpuna.'),
  (14, 1, 'ekonomija',
   'Domaća IT firma otvara razvojni centar i zapošljava stotinu ljudi',
   'domaca-it-firma-otvara-razvojni-centar',
   'Domaća firma koja razvija softver za logistiku otvara novi razvojni centar u Banjoj Luci. U narednih godinu dana planira zaposliti stotinu programera i testera.
Firma sarađuje s fakultetima i nudi plaćenu praksu studentima završnih godina.
Osnivači kažu da su se odlučili za širenje u zemlji jer ovdje pronalaze dobre stručnjake koji žele ostati kod kuće.'),
  (15, 2, 'vrijeme',
   'Upozorenje na poledicu tokom noći i ranog jutra',
   'upozorenje-na-poledicu',
   'Meteorološka služba izdala je žuto upozorenje zbog poledice tokom noći i ranog jutra. Temperature će pasti ispod nule nakon kiše koja pada od popodneva.
Pješacima se savjetuje obuća s dobrim đonom i oprez na mostovima i stepeništima.
Gradske službe posipat će pločnike oko škola, bolnica i stajališta javnog prevoza.'),
  (16, 1, 'bih',
   'Dom zdravlja otvara ambulantu porodične medicine u naselju Dobrinja',
   'dom-zdravlja-otvara-ambulantu-na-dobrinji',
   'Nova ambulanta porodične medicine počinje s radom u ponedjeljak na Dobrinji. U njoj će raditi dva tima ljekara i medicinskih sestara.
Pacijenti koji su dosad odlazili u centralnu zgradu doma zdravlja mogu se prebaciti u novu ambulantu bez novog upisa.
Ambulanta radi u dvije smjene, a termini se mogu zakazati telefonom ili putem interneta.
Uprava najavljuje da će do kraja godine biti otvorene još dvije ambulante u prigradskim naseljima.'),
  (17, 2, 'sport',
   'Rukometašice izborile plasman u četvrtfinale evropskog kupa',
   'rukometasice-izborile-cetvrtfinale',
   'Rukometašice domaćeg kluba izborile su plasman u četvrtfinale evropskog kupa nakon pobjede od šest golova razlike u uzvratnoj utakmici.
Dvorana je bila puna, a navijači su igračice nakon posljednjeg zvižduka pozdravili aplauzom koji je trajao nekoliko minuta.
Najefikasnija je bila kapitenka s devet golova. Žrijeb za četvrtfinale održava se u petak.'),
  (18, 1, 'kultura',
   'Umjetnička galerija otvara izložbu savremene grafike',
   'galerija-otvara-izlozbu-savremene-grafike',
   'Večeras se u Umjetničkoj galeriji otvara izložba savremene grafike na kojoj se predstavlja trideset autora. Radovi su nastali u posljednjih deset godina.
Izložba prikazuje različite tehnike, od drvoreza i bakropisa do digitalne grafike.
Za vrijeme trajanja izložbe organizovana su vodstva subotom i radionica za djecu.'),
  (19, 2, 'grad',
   'Tramvaj ponovo saobraća do Baščaršije nakon završene rekonstrukcije pruge',
   'tramvaj-ponovo-saobraca-do-bascarsije',
   'Od danas tramvaji ponovo saobraćaju do Baščaršije nakon tri mjeseca radova na rekonstrukciji pruge i kontaktne mreže.
Na obnovljenoj dionici postavljene su nove šine, a stajališta su dobila nadstrešnice i elektronske table s vremenom dolaska.
Prevoznik najavljuje da će tramvaji u vršnim satima dolaziti svakih šest minuta.
Putnici se mole da prate obavještenja o izmjenama voznog reda tokom praznika.'),
  (20, 1, 'bih',
   'Škole dobijaju nove računare za nastavu informatike',
   'skole-dobijaju-nove-racunare',
   'Ministarstvo obrazovanja danas je počelo isporuku novih računara osnovnim školama. Do kraja mjeseca opremu će dobiti četrdeset škola.
Svaka škola dobija jedan opremljen kabinet s dvadeset računara, projektorom i pristupom internetu.
Nastavnici informatike proći će obuku za rad s novim programima za učenje programiranja.
Roditelji su pozdravili ulaganje, ali traže i bolje grijanje u školskim zgradama.')
) as v(k, source_id, section, title, slug, content)
where not exists (select from articles where created_at >= date_trunc('day', now()))
order by v.k;
